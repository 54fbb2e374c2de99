# A board that fails: both lamps 2 and the finish register 0xFF, then the idle loop.
        .set noreorder
        .globl _start
_start: addiu $8, $0, -4096
        addiu $9, $0, 2
        sw $9, 4($8)
        sw $9, 8($8)
        addiu $9, $0, 0xff
        sw $9, 0xff0($8)
1:      b 1b
        nop
