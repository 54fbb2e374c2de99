# The trace events beyond register writes and word stores, for the co-simulation API test: HI
# and LO, stores of one to three bytes, and coprocessor 0. Ends in a branch to itself.
        .set noreorder
        .text
        .globl _start
_start:
        lui   $t0, 0x1234
        ori   $t0, $t0, 0x5678
        li    $t1, -3
        mult  $t0, $t1
        divu  $zero, $t0, $t1
        mthi  $t1
        mtlo  $t0
        lui   $t2, 0x8000
        sb    $t0, 1($t2)
        sh    $t0, 6($t2)
        swl   $t0, 9($t2)
        swr   $t0, 13($t2)
        sw    $t0, 16($t2)
        li    $t3, 0xff00
        mtc0  $t3, $12
        nop
        rfe
        mfc0  $t4, $12
        nop
1:      b     1b
        nop
