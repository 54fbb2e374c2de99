# The example core's instructions beyond the default image's, and its traps, checked on the
# board: byte and halfword loads and stores, lwl, lwr, swl and swr, mult/div and hi/lo, the other
# branches, jalr, and the exceptions (overflow, address errors, reserved instruction, syscall,
# break) that go to 0xBFC00180. The expected values are worked from MIPS-I.
# Assembled with mipsel-linux-gnu-as -EL -march=r3000 -I hdl/test, linked by hdl/test/program.ld.
        .set noreorder
        .set noat
        .include "checks.inc"

# trap N, INSTRUCTION...: check N fails unless the instruction goes to the vector.
        .macro trap n, insn:vararg
        lui $s5, %hi(1f)
        addiu $s5, $s5, %lo(1f)
        addiu $s6, $zero, 1
        \insn
        j fail
        addiu $s7, $zero, \n
1:
        .endm

# merge N, OP, OFFSET, VALUE: check N fails unless lwl or lwr at OFFSET($s0) turns 0xaabbccdd,
# just written, into VALUE.
        .macro merge n, op, offset, value
        or $t1, $t3, $zero
        \op $t1, \offset($s0)
        expect \n, $t1, \value
        .endm

# part N, OP, OFFSET, VALUE: check N fails unless swl or swr of 0xaabbccdd, just written, at
# OFFSET($s0) leaves VALUE in the word at 0x20($s0), which held 0x44332211.
        .macro part n, op, offset, value
        sw $t4, 0x20($s0)
        or $t5, $t3, $zero
        \op $t5, \offset($s0)
        lw $t1, 0x20($s0)
        expect \n, $t1, \value
        .endm

        .text
        .globl _start
_start:
        j main
        nop

# The vector: a trap expected by the check ($s6 set) returns to $s5, any other fails.
        .org 0x180
        beq $s6, $zero, fail
        addiu $s7, $zero, 0xee
        jr $s5
        addiu $s6, $zero, 0

# The fetch of 0xBFC00380 ends the board's run: the checks start after it.
        .org 0x400
main:
        addiu $s6, $zero, 0
        lui $s0, 0x8000                 # RAM

        # Byte and halfword loads of 0x8899aabb: bytes bb aa 99 88 from the lowest address.
        li $t0, 0x8899aabb
        sw $t0, 0($s0)
        lb $t1, 0($s0)
        expect 1, $t1, 0xffffffbb
        lbu $t1, 0($s0)
        expect 2, $t1, 0x000000bb
        lb $t1, 3($s0)
        expect 3, $t1, 0xffffff88
        lbu $t1, 2($s0)
        expect 4, $t1, 0x00000099
        lb $t1, 1($s0)
        lh $t2, 0($s0)                  # the loaded value used at once, below
        expect 5, $t1, 0xffffffaa
        expect 6, $t2, 0xffffaabb
        lhu $t1, 2($s0)
        expect 7, $t1, 0x00008899
        lh $t1, 2($s0)
        expect 8, $t1, 0xffff8899
        lhu $t1, 0($s0)
        addu $t1, $t1, $t1              # the loaded halfword forwarded
        expect 9, $t1, 0x00015576

        # Byte and halfword stores leave the other bytes as they were.
        li $t0, 0x11
        sb $t0, 1($s0)
        lw $t1, 0($s0)
        expect 10, $t1, 0x889911bb
        li $t0, 0x12342233
        sh $t0, 2($s0)
        lw $t1, 0($s0)
        expect 11, $t1, 0x223311bb
        li $t0, 0x12345677
        sb $t0, 3($s0)
        sh $t0, 4($s0)
        lw $t1, 0($s0)
        expect 12, $t1, 0x773311bb
        lw $t1, 4($s0)
        expect 13, $t1, 0x00005677
        lb $t1, 2($s0)
        expect 14, $t1, 0x00000033
        lh $t1, 0($s0)
        expect 15, $t1, 0x000011bb

        # lwl and lwr at every alignment of 0x44332211 (bytes 11 22 33 44 from the lowest
        # address): lwl fills rt's upper bytes with bytes 0..k of the word, lwr its lower bytes
        # with bytes k..3, the rest of rt stays.
        li $t4, 0x44332211
        sw $t4, 0x20($s0)
        li $t0, 0x88776655
        sw $t0, 0x24($s0)
        li $t3, 0xaabbccdd
        merge 70, lwl, 0x20, 0x11bbccdd
        merge 71, lwl, 0x21, 0x2211ccdd
        merge 72, lwl, 0x22, 0x332211dd
        merge 73, lwl, 0x23, 0x44332211
        merge 74, lwr, 0x20, 0x44332211
        merge 75, lwr, 0x21, 0xaa443322
        merge 76, lwr, 0x22, 0xaabb4433
        merge 77, lwr, 0x23, 0xaabbcc44
        or $t1, $t3, $zero              # rt from two instructions back
        nop
        lwl $t1, 0x21($s0)
        expect 78, $t1, 0x2211ccdd
        # The pairs: the second merges into what the first has just loaded.
        lwr $t1, 0x21($s0)              # the word at 0x21: bytes 22 33 44 55
        lwl $t1, 0x24($s0)
        expect 79, $t1, 0x55443322
        lwr $t1, 0x23($s0)
        lwl $t1, 0x26($s0)
        addu $t2, $t1, $zero            # the merged word used at once
        expect 80, $t2, 0x77665544
        lwl $t1, 0x25($s0)              # the other order
        lwr $t1, 0x22($s0)
        expect 81, $t1, 0x66554433

        # swl and swr of 0xaabbccdd at every alignment: swl stores rt's upper bytes in bytes
        # 0..k of the word, swr its lower bytes in bytes k..3.
        part 82, swl, 0x20, 0x443322aa
        part 83, swl, 0x21, 0x4433aabb
        part 84, swl, 0x22, 0x44aabbcc
        part 85, swl, 0x23, 0xaabbccdd
        part 86, swr, 0x20, 0xaabbccdd
        part 87, swr, 0x21, 0xbbccdd11
        part 88, swr, 0x22, 0xccdd2211
        part 89, swr, 0x23, 0xdd332211
        sw $t4, 0x20($s0)               # the pair stores the word at 0x21
        swr $t3, 0x21($s0)
        swl $t3, 0x24($s0)
        lw $t1, 0x20($s0)
        lw $t2, 0x24($s0)
        expect 90, $t1, 0xbbccdd11
        expect 91, $t2, 0x887766aa
        lwr $t1, 0x21($s0)
        lwl $t1, 0x24($s0)
        expect 92, $t1, 0xaabbccdd

        # mult, multu, div, divu, and hi/lo moved both ways.
        li $t0, 0x12345678
        li $t1, 0x9abcdef0
        mult $t0, $t1
        mfhi $t2
        mflo $t3
        expect 16, $t2, 0xf8cc93d6
        expect 17, $t3, 0x242d2080
        multu $t0, $t1
        mfhi $t2
        mflo $t3
        expect 18, $t2, 0x0b00ea4e
        expect 19, $t3, 0x242d2080
        li $t4, -7
        li $t5, 2
        div $zero, $t4, $t5
        mflo $t2
        mfhi $t3
        expect 20, $t2, 0xfffffffd
        expect 21, $t3, 0xffffffff
        li $t4, 7
        li $t5, -2
        div $zero, $t4, $t5
        mflo $t2
        mfhi $t3
        expect 22, $t2, 0xfffffffd
        expect 23, $t3, 0x00000001
        li $t4, -7
        li $t5, 2
        divu $zero, $t4, $t5
        mflo $t2
        mfhi $t3
        expect 24, $t2, 0x7ffffffc
        expect 25, $t3, 0x00000001
        divu $zero, $t1, $t0
        mflo $t2
        mfhi $t3
        expect 26, $t2, 0x00000008
        expect 27, $t3, 0x091a2b30
        mthi $t0
        mtlo $t1
        mfhi $t2
        mflo $t3
        expect 28, $t2, 0x12345678
        expect 29, $t3, 0x9abcdef0

        # The other branches, taken and not, with their delay slots.
        li $t0, -5
        li $t1, 5
        bltz $t0, 1f
        addiu $t2, $zero, 30
        j fail
        addiu $s7, $zero, 30
1:      expect 31, $t2, 30              # the delay slot ran
        bltz $zero, fail
        addiu $s7, $zero, 32
        bgez $zero, 1f
        nop
        j fail
        addiu $s7, $zero, 33
1:      bgez $t0, fail
        addiu $s7, $zero, 34
        blez $zero, 1f
        nop
        j fail
        addiu $s7, $zero, 35
1:      blez $t1, fail
        addiu $s7, $zero, 36
        bgtz $t1, 1f
        nop
        j fail
        addiu $s7, $zero, 37
1:      bgtz $zero, fail
        addiu $s7, $zero, 38
        # The linking branches link whether taken or not.
        bltzal $t1, fail
        addiu $s7, $zero, 39
2:      lui $t3, %hi(2b)
        addiu $t3, $t3, %lo(2b)
        same 40, $ra, $t3
        bgezal $t1, 1f
        addiu $s7, $zero, 41
2:      j fail
        nop
1:      lui $t3, %hi(2b)
        addiu $t3, $t3, %lo(2b)
        same 42, $ra, $t3
        bgezal $t0, fail
        addiu $s7, $zero, 43
        bltzal $t0, 1f
        addiu $s7, $zero, 44
        j fail
        nop
1:
        # jalr with a link register of its own and the default $ra.
        lui $t4, %hi(1f)
        addiu $t4, $t4, %lo(1f)
        jalr $t5, $t4
        addiu $s7, $zero, 45
2:      j fail
        nop
1:      lui $t3, %hi(2b)
        addiu $t3, $t3, %lo(2b)
        same 46, $t5, $t3
        lui $t4, %hi(1f)
        addiu $t4, $t4, %lo(1f)
        jalr $t4
        nop
2:      j fail
        addiu $s7, $zero, 47
1:      lui $t3, %hi(2b)
        addiu $t3, $t3, %lo(2b)
        same 48, $ra, $t3

        # Traps: the instruction writes nothing, the one after it does not run.
        li $t0, 0x7fffffff
        li $t1, 1
        li $t2, 0x1234
        trap 50, add $t2, $t0, $t1
        expect 51, $t2, 0x1234
        trap 52, addi $t2, $t0, 1
        li $t3, 0x80000000
        trap 53, sub $t2, $t3, $t1
        expect 54, $t2, 0x1234
        addu $t2, $t0, $t1              # the unsigned forms do not trap
        expect 55, $t2, 0x80000000
        addiu $t2, $t0, 1
        subu $t2, $t3, $t1
        expect 56, $t2, 0x7fffffff
        trap 57, lw $t2, 2($s0)
        trap 58, lh $t2, 1($s0)
        trap 59, sw $t2, 1($s0)
        trap 60, sh $t2, 3($s0)
        trap 61, syscall
        trap 62, break
        trap 63, .word 0xfc000000       # a reserved opcode
        lui $s5, %hi(3f)                # the fetch of a misaligned address
        addiu $s5, $s5, %lo(3f)
        lui $t4, %hi(2f)
        addiu $t4, $t4, %lo(2f+2)
        addiu $s6, $zero, 1
        jr $t4
        addiu $s7, $zero, 64
2:      j fail                          # where an aligned fetch would go
        nop
3:
        lw $t2, 0($s0)
        expect 65, $t2, 0x773311bb      # none of the stores happened

        b pass
        nop

        verdict
