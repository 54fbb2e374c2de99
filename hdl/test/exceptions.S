# Coprocessor 0 and the exceptions of the example core, checked on the board: the reset state,
# the bits mtc0 writes, software interrupts, the Cause, EPC, BadVAddr and Status that a handler
# at 0xBFC00180 reads for each exception, rfe in the delay slot of the handler's return jump,
# exceptions in delay slots (Cause.BD, EPC at the branch), nothing after a faulting instruction
# done, user mode's fetch of kseg1, and the vector in RAM once Status.BEV is clear. The expected
# values are worked from MIPS-I and the R3000's coprocessor 0.
# Assembled with mipsel-linux-gnu-as -EL -march=r3000 -I hdl/test, linked by hdl/test/program.ld.
        .set noreorder
        .set noat
        .include "checks.inc"

# Cause as the handler sees it: the exception code in bits 6..2, BD in bit 31, the coprocessor
# of an unusable one in bits 29..28.
        .equ INT, 0 << 2
        .equ ADEL, 4 << 2
        .equ ADES, 5 << 2
        .equ SYS, 8 << 2
        .equ BP, 9 << 2
        .equ RI, 10 << 2
        .equ CPU, 11 << 2
        .equ OV, 12 << 2
        .equ BD, 0x80000000

# Status for the exceptions: BEV set and the KU/IE stack KUo 1, IEo 0, KUp 1, IEp 1, KUc 0,
# IEc 1 (no interrupt is let through: no mask bit is set). Entry pushes the stack two bits up,
# kernel mode with interrupts off (0x34); rfe then brings the pairs down, the old pair staying
# (0x3d).
        .equ STATUS, 0x0040002d
        .equ PUSHED, 0x00400034
        .equ POPPED, 0x0040003d

# fault N, CAUSE, INSTRUCTION...: check N fails unless the instruction traps with CAUSE and EPC
# at it, the Status before ($t6) pushed to $gp and popped by rfe to $fp, nothing after it run.
# BadVAddr is left in $s2.
        .macro fault n, cause, insn:vararg
        la $s5, 2f
        mtc0 $t6, $12
        addiu $s6, $zero, 1
1:      \insn
        addiu $t7, $t7, 1               # never runs
        j fail
        addiu $s7, $zero, \n
2:      mfc0 $t8, $12
        expect \n, $s0, \cause
        la $t9, 1b
        same \n, $s1, $t9
        same \n, $s3, $gp
        same \n, $t8, $fp
        expect \n, $t7, 0
        .endm

# slot N, CAUSE, BRANCH, INSTRUCTION...: check N fails unless the instruction in the delay slot
# of BRANCH $zero, $zero (beq taken, bne not) traps with CAUSE and BD, EPC at the branch.
        .macro slot n, cause, branch, insn:vararg
        la $s5, 2f
        mtc0 $t6, $12
        addiu $s6, $zero, 1
1:      \branch $zero, $zero, 3f
        \insn
        addiu $t7, $t7, 1               # never runs
3:      j fail
        addiu $s7, $zero, \n
2:      expect \n, $s0, BD | \cause
        la $t9, 1b
        same \n, $s1, $t9
        same \n, $s3, $gp
        expect \n, $t7, 0
        .endm

        .text
        .globl _start
_start:
        j main
        nop

# The handler: the state of the exception into $s0..$s3, then back to the check's $s5 with rfe
# in the jump's delay slot, Status masked by $s4 before it pops. An exception that no check
# expects ($s6 clear) fails.
        .org 0x180
handler:
        mfc0 $s0, $13                   # Cause
        mfc0 $s1, $14                   # EPC
        mfc0 $s2, $8                    # BadVAddr
        mfc0 $s3, $12                   # Status, pushed
        beq $s6, $zero, fail
        addiu $s7, $zero, 0xee
        and $t8, $s3, $s4
        mtc0 $t8, $12
        addiu $s6, $zero, 0
        jr $s5
        rfe

# The fetch of 0xBFC00380 ends the board's run: the checks start after it.
        .org 0x400
main:
        lui $a1, 0x8000                 # RAM
        addiu $s4, $zero, -1            # the handler leaves Status as it finds it
        addiu $s6, $zero, 0
        addiu $t7, $zero, 0
        addiu $k1, $zero, 0
        li $t6, STATUS
        li $gp, PUSHED
        li $fp, POPPED

        # At reset: the bootstrap vectors, kernel mode, interrupts off; the R3000A's PRId.
        mfc0 $t0, $12
        mfc0 $t1, $15
        nop
        expect 1, $t0, 0x00400000
        expect 2, $t1, 0x00000230

        # mtc0 writes CU3..0, BEV, the interrupt mask and the KU/IE stack of Status, and the
        # software interrupt bits IP1..0 of Cause; the other bits read zero. IEc stays clear, so
        # that no interrupt is taken.
        li $t0, 0xfffffffc
        mtc0 $t0, $12
        addiu $t0, $zero, -1
        mtc0 $t0, $13
        mfc0 $t1, $12
        mfc0 $t2, $13
        nop
        expect 3, $t1, 0xf040ff3c
        expect 4, $t2, 0x00000300
        mtc0 $zero, $13

        # Software interrupts: IP1 pending under mask IM0 is held back; IP0 under IM0 with IEc
        # is taken before the instruction after the mtc0 that raises it, Cause keeping IP0.
        li $t0, 0x00400101
        mtc0 $t0, $12
        li $t0, 0x200
        mtc0 $t0, $13                   # not taken: $s6 is clear
        nop
        la $s5, 2f
        addiu $s4, $zero, -5            # IEp cleared before the pop: not taken again
        mtlo $zero
        addiu $s6, $zero, 1
        li $t0, 0x100
        mtc0 $t0, $13
1:      mtlo $t0                        # interrupted: never runs
        j fail
        addiu $s7, $zero, 10
2:      mfc0 $t8, $12
        mflo $t7
        expect 11, $s0, 0x100 | INT
        la $t9, 1b
        same 12, $s1, $t9
        expect 13, $s3, 0x00400104
        expect 14, $t8, 0x00400100
        expect 15, $t7, 0
        # rfe letting IEp down into IEc lets the pending IP0 through before the next instruction.
        la $s5, 2f
        li $t0, 0x00400104
        mtc0 $t0, $12
        addiu $s6, $zero, 1
        rfe
1:      addiu $t7, $t7, 1               # never runs
        j fail
        addiu $s7, $zero, 16
2:      expect 17, $s0, 0x100 | INT
        la $t9, 1b
        same 18, $s1, $t9
        expect 19, $s3, 0x00400104
        mtc0 $zero, $13
        addiu $s4, $zero, -1

        # Each exception: Cause, EPC, the Status stack, and the instruction writes nothing.
        li $t0, 0x7fffffff
        li $t1, 1
        li $t2, 0x1234
        li $t3, 0x80000000
        fault 20, OV, add $t2, $t0, $t1
        fault 21, OV, addi $t2, $t0, 1
        fault 22, OV, sub $t2, $t3, $t1
        fault 23, OV, addi $t2, $t3, -1
        expect 24, $t2, 0x1234
        li $t0, 0x11223344
        sw $t0, 0($a1)
        fault 25, ADEL, lw $t2, 2($a1)
        expect 26, $s2, 0x80000002      # BadVAddr
        fault 27, ADEL, lh $t2, 1($a1)
        expect 28, $s2, 0x80000001
        fault 29, ADEL, lhu $t2, 3($a1)
        expect 30, $s2, 0x80000003
        expect 31, $t2, 0x1234
        fault 32, ADES, sw $t1, 1($a1)
        expect 33, $s2, 0x80000001
        fault 34, ADES, sh $t1, 3($a1)
        expect 35, $s2, 0x80000003
        lw $t4, 0($a1)
        nop
        expect 36, $t4, 0x11223344      # neither store wrote
        # EPC, BadVAddr and PRId are read-only.
        addiu $t4, $zero, -1
        mtc0 $t4, $14
        mtc0 $t4, $8
        mtc0 $t4, $15
        mfc0 $t4, $14
        mfc0 $t5, $8
        la $t9, 1b                      # the sh of check 34, where EPC was left
        same 37, $t4, $t9
        expect 38, $t5, 0x80000003
        mfc0 $t4, $15
        nop
        expect 39, $t4, 0x00000230
        fault 40, SYS, syscall
        expect 41, $s2, 0x80000003      # BadVAddr only changes on an address error
        fault 42, BP, break 7
        fault 43, RI, .word 0xfc000000  # opcode 0x3f
        fault 44, RI, .word 0x00000001  # SPECIAL function 0x01
        fault 45, RI, .word 0x04020000  # REGIMM rt 2
        fault 46, RI, .word 0x40200000  # COP0 rs 1
        # addu with a shift amount: the fields an encoding leaves zero are reserved, as the
        # reference core decodes them.
        fault 81, RI, .word 0x01095061
        # COP1, LWC2 and SWC3, whose coprocessors are not usable: the number in Cause.CE.
        fault 47, CPU | (1 << 28), .word 0x44000000
        fault 48, CPU | (2 << 28), .word 0xc8000000
        fault 49, CPU | (3 << 28), .word 0xec000000
        # With CU1 set the core has no coprocessor 1 to answer: a reserved instruction.
        li $t6, 0x2040002d
        li $gp, 0x20400034
        li $fp, 0x2040003d
        fault 50, RI, .word 0x44000000
        li $t6, STATUS
        li $gp, PUSHED
        li $fp, POPPED

        # In a delay slot, taken or not: BD set, EPC at the branch.
        li $t0, 0x7fffffff
        slot 51, OV, beq, add $t2, $t0, $t1
        slot 52, ADEL, bne, lw $t2, 2($a1)
        expect 53, $s2, 0x80000002
        slot 54, SYS, beq, syscall
        slot 55, ADES, bne, sh $t2, 1($a1)
        expect 56, $s2, 0x80000001
        # The jump before the slot has done its part: jal has linked.
        la $s5, 2f
        addiu $s6, $zero, 1
1:      jal 3f
        break
3:      j fail
        addiu $s7, $zero, 57
2:      expect 58, $s0, BD | BP
        la $t9, 1b
        same 59, $s1, $t9
        la $t9, 3b
        same 60, $ra, $t9
        expect 61, $t2, 0x1234

        # Nothing after the faulting instruction happens: no store, no HI or LO, no mtc0.
        sw $zero, 8($a1)
        mthi $zero
        mtlo $zero
        li $t3, 0x5555
        la $s5, 2f
        mtc0 $t6, $12
        addiu $s6, $zero, 1
        add $t2, $t0, $t1
        sw $t3, 8($a1)
        mult $t3, $t3
        mtc0 $zero, $12
        j fail
        addiu $s7, $zero, 62
2:      lw $t4, 8($a1)
        mfhi $t5
        mflo $t2
        mfc0 $t8, $12
        expect 63, $t4, 0
        expect 64, $t5, 0
        expect 65, $t2, 0
        same 66, $t8, $fp

        # A fetch from an address that is not a whole word: EPC and BadVAddr the address.
        la $s5, 2f
        mtc0 $t6, $12
        la $t0, 3f + 2
        addiu $s6, $zero, 1
        jr $t0
        nop
3:      j fail                          # where an aligned fetch would go
        addiu $s7, $zero, 67
2:      expect 68, $s0, ADEL
        same 69, $s1, $t0
        same 70, $s2, $t0

        # rfe in the delay slot of a jump enters user mode (KUp 1) for the jump's target, whose
        # fetch from kseg1 is then an address error. The handler clears KUp, so that its own rfe
        # goes back to kernel mode.
        la $s5, 2f
        li $t0, 0x00400008
        mtc0 $t0, $12
        addiu $s4, $zero, -9
        la $t0, 3f
        addiu $s6, $zero, 1
        jr $t0
        rfe
        j fail
        addiu $s7, $zero, 71
3:      j fail
        addiu $s7, $zero, 72
2:      mfc0 $t8, $12
        expect 73, $s0, ADEL
        same 74, $s1, $t0
        same 75, $s2, $t0
        expect 76, $s3, 0x00400008      # KUc 1 pushed into KUp
        expect 77, $t8, 0x00400000
        addiu $s4, $zero, -1

        # With BEV clear the vector is 0x80000080, in RAM: a stub there marks $k1 and goes on to
        # the handler.
        la $t0, ram_stub
        li $t1, 0x80000080
        lw $t2, 0($t0)
        lw $t3, 4($t0)
        lw $t4, 8($t0)
        lw $t5, 12($t0)
        sw $t2, 0($t1)
        sw $t3, 4($t1)
        sw $t4, 8($t1)
        sw $t5, 12($t1)
        expect 78, $k1, 0               # no exception so far came that way
        li $t6, 0x0000002d
        li $gp, 0x00000034
        li $fp, 0x0000003d
        fault 79, SYS, syscall
        expect 80, $k1, 0x80
        li $t0, STATUS
        mtc0 $t0, $12

        b pass
        nop

ram_stub:
        lui $k0, %hi(handler)
        addiu $k0, $k0, %lo(handler)
        jr $k0
        addiu $k1, $zero, 0x80

        verdict
