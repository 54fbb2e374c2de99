// Encodings and results of the instruction table against words and values the image must hold.
#include "isa/isa.hpp"

#include <gtest/gtest.h>

#include "isa/semantics.hpp"

namespace {

using namespace bp::isa;

TEST(Encoding, WordsOfTheHarnessAndIdioms) {
  struct Row {
    uint32_t got, want;
    const char* what;
  };
  const Row rows[] = {
      {lui(t0, 0x8000), 0x3C088000, "guard: lui $t0,0x8000"},
      {imm(Op::addiu, t1, t1, 1), 0x25290001, "guard: addiu $t1,$t1,1"},
      {r3(Op::or_, t2, t0, zero), 0x01005025, "move, or form"},
      {r3(Op::addu, t3, t5, t6), 0x01AE5821, "guard: addu"},
      {mem(Op::lw, t4, t0, 0), 0x8D0C0000, "guard: lw"},
      {imm(Op::addiu, t0, t0, 1), 0x25080001, "loop counter"},
      {branch(Op::beq, zero, zero, -2), 0x1000FFFE, "b back to the addiu"},
      {imm(Op::addiu, s0, s0, 1), 0x26100001, "frame entry"},
      {imm(Op::addiu, s2, zero, 0), 0x24120000, "error flag clear"},
      {lui(s2, 0), 0x3C120000, "slt frame clear"},
      {branch(Op::bne, s2, zero, 2), 0x16400002, "error-flag check"},
      {imm(Op::addiu, s3, s3, 1), 0x26730001, "pass count"},
      {shift(Op::sll, t1, s0, 24), 0x00104E00, "tail: sll"},
      {r3(Op::or_, t0, t1, s3), 0x01334025, "tail: or"},
      {mem(Op::sw, t0, s1, 0), 0xAE280000, "tail: sw"},
      {jr(ra), 0x03E00008, "jr $ra"},
      {jump(Op::j, 0xBFC0038C), 0x0BF000E3, "reset jump to locate"},
      {r3(Op::addu, a1, ra, zero), 0x03E02821, "move, addu form"},
      {r3(Op::addu, s7, zero, ra), 0x001FB821, "copy with $zero first"},
      {r3(Op::addu, at, at, t0), 0x00280821, "displacement expansion addu"},
      {r3(Op::or_, v0, t0, t1), 0x01091025, "or under test"},
      {r3(Op::slt, v0, t0, t1), 0x0109102A, "slt under test"},
      {r3(Op::sltu, v0, t0, t1), 0x0109102B, "sltu under test"},
      {imm(Op::sltiu, v0, t0, 0) >> 16, 0x2D02, "sltiu upper half"},
      {imm(Op::xori, v0, t0, 0) >> 16, 0x3902, "xori upper half"},
      {shift(Op::sra, v0, t0, 31), 0x000817C3, "sra by 31"},
      {shiftv(Op::srav, v0, t0, t1), 0x01281007, "srav"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST(Decoding, RoundTripsEveryInstructionAndRejectsStrayFields) {
  for (const OpInfo& o : kOps) {
    const uint32_t w = encode(o.op, 3, 5, 7, o.form == Form::shift ? 9 : 0, 0x8123, 0x123456);
    EXPECT_EQ(decode(w).op, o.op) << o.mnemonic;
  }
  EXPECT_EQ(decode(0x00200000).op, Op::invalid);  // sll with a nonzero rs field
  EXPECT_EQ(decode(0x01091061).op, Op::invalid);  // addu with a shift amount
  EXPECT_EQ(decode(0x03E00009).op, Op::invalid);  // jalr is not in the subset
  EXPECT_EQ(decode(0x3C280001).op, Op::invalid);  // lui with rs set
  EXPECT_EQ(decode(0x80000000).op, Op::invalid);  // lb
}

TEST(Decoding, BranchAndJumpTargets) {
  EXPECT_EQ(branch_target(0xBFC00108, 0xFFFE), 0xBFC00104u);
  EXPECT_EQ(branch_target(0x1000, 0x7FFF), 0x1000u + 4 + 0x1FFFC);
  EXPECT_EQ(jump_target(0xBFC00000, 0x03F000E3), 0xBFC0038Cu);
  EXPECT_EQ(branch_offset(0xBFC00108, 0xBFC00100), int16_t{-3});
  EXPECT_FALSE(branch_offset(0, 0x40000).has_value());
}

// Which registers each form reads, with $v1 as rd, $a1 as rs and $a3 as rt wherever the form has
// the field: a slip from rs to rt, or a store taken for a load, shows in its row.
TEST(Decoding, RegistersReadAndLoads) {
  const struct {
    uint32_t word;
    bool rd, rs, rt, load;
  } rows[] = {
      {enc_special(0x00, 0, a3, v1, 3), false, false, true, false},  // sll: rt only
      {enc_special(0x04, a1, a3, v1, 0), false, true, true, false},  // sllv
      {enc_special(0x08, a1, 0, 0, 0), false, true, false, false},   // jr
      {enc_special(0x21, a1, a3, v1, 0), false, true, true, false},  // addu
      {0x08000010, false, false, false, false},                      // j
      {0x0C000010, false, false, false, false},                      // jal
      {enc_imm(0x04, a1, a3, 1), false, true, true, false},          // beq
      {enc_imm(0x09, a1, a3, 1), false, true, false, false},         // addiu: rt is written
      {enc_imm(0x0D, a1, a3, 1), false, true, false, false},         // ori
      {enc_imm(0x0F, 0, a3, 1), false, false, false, false},         // lui
      {enc_imm(0x23, a1, a3, 4), false, true, false, true},          // lw: the base only
      {enc_imm(0x2B, a1, a3, 4), false, true, true, false},          // sw: base and stored
  };
  for (const auto& r : rows) {
    const Decoded d = decode(r.word);
    ASSERT_NE(d.op, Op::invalid) << std::hex << r.word;
    const char* m = info(d.op).mnemonic.data();
    EXPECT_EQ(reads_register(d, v1), r.rd) << m;
    EXPECT_EQ(reads_register(d, a1), r.rs) << m;
    EXPECT_EQ(reads_register(d, a3), r.rt) << m;
    EXPECT_FALSE(reads_register(d, t9)) << m;
    EXPECT_EQ(is_load(d.op), r.load) << m;
  }
  EXPECT_FALSE(reads_register(decode(0xFFFFFFFF), 0));
  EXPECT_FALSE(is_load(Op::invalid));
}

TEST(Semantics, ResultsAtTheEdges) {
  struct Row {
    Op op;
    uint32_t s, t;
    uint16_t imm;
    uint8_t sa;
    uint32_t want;
  };
  const Row rows[] = {
      {Op::or_, 0x50E41484, 0xAD35EA94, 0, 0, 0xFDF5FE94},
      {Op::nor, 0xAD9CC00E, 0x38B7EC24, 0, 0, 0x424013D1},
      {Op::nor, 0, 0, 0, 0, 0xFFFFFFFF},
      {Op::sub, 0x14FFB0E6, 0x088CB248, 0, 0, 0x0C72FE9E},
      {Op::subu, 0, 0x32D53500, 0, 0, 0xCD2ACB00},
      {Op::addu, 0x9674EA60, 0xAB475792, 0, 0, 0x41BC41F2},
      {Op::slt, 0x47974516, 0xB8FD4D1C, 0, 0, 0},
      {Op::sltu, 0x60343BF8, 0xDD17B30A, 0, 0, 1},
      {Op::addiu, 0xFB263D10, 0, 0xEC96, 0, 0xFB2629A6},
      {Op::andi, 0xEA42F8C0, 0, 0x8D3E, 0, 0x00008800},
      {Op::ori, 0, 0, 0xBDE4, 0, 0x0000BDE4},
      {Op::xori, 0xB5F52460, 0, 0xBABE, 0, 0xB5F59EDE},
      {Op::slti, 0, 0, 0xCAC4, 0, 0},
      {Op::sltiu, 0xC254E3D8, 0, 0xF469, 0, 1},
      {Op::sll, 0, 0x47994E5E, 0, 1, 0x8F329CBC},
      {Op::srl, 0, 0xE7BFC848, 0, 31, 1},
      {Op::sra, 0, 0x7E0083F0, 0, 9, 0x003F0041},
      {Op::sra, 0, 0xC9CB745E, 0, 31, 0xFFFFFFFF},
      {Op::sllv, 7, 0x79DBDB34, 0, 0, 0xEDED9A00},
      {Op::srlv, 2, 0xE51F6E9C, 0, 0, 0x3947DBA7},
      {Op::srav, 5, 0xDBBAD0B0, 0, 0, 0xFEDDD685},
      {Op::srav, 0x25, 0xDBBAD0B0, 0, 0, 0xFEDDD685},  // only the low five bits count
      {Op::lui, 0, 0, 0xF0AF, 0, 0xF0AF0000},
  };
  for (const Row& r : rows)
    EXPECT_EQ(result(r.op, r.s, r.t, r.imm, r.sa), r.want) << info(r.op).mnemonic;
}

TEST(Semantics, OverflowOnlyWhereTheSignedResultLeavesTheRange) {
  EXPECT_TRUE(overflows(Op::add, 0x7FFFFFFF, 1, 0));
  EXPECT_FALSE(overflows(Op::addu, 0x7FFFFFFF, 1, 0));
  EXPECT_TRUE(overflows(Op::sub, 0, 0x80000000, 0));
  EXPECT_FALSE(overflows(Op::sub, 0xFFFFFFFF, 0x80000000, 0));
  EXPECT_TRUE(overflows(Op::addi, 0x80000000, 0, 0xFFFF));
  EXPECT_FALSE(overflows(Op::addi, 0x80000000, 0, 0x0001));
}

TEST(Disassembly, ObjectDumperStyle) {
  const Syntax plain{false, false};
  EXPECT_EQ(disassemble(0x2404F008, 0, plain), "addiu\ta0,zero,-4088");
  EXPECT_EQ(disassemble(0x340BFFFF, 0, plain), "ori\tt3,zero,0xffff");
  EXPECT_EQ(disassemble(0, 0, plain), "sll\tzero,zero,0x0");
  EXPECT_EQ(disassemble(0, 0), "nop");
  EXPECT_EQ(disassemble(0x1000FFFE, 0xBFC00104), "beq\t$zero,$zero,bfc00100");
  EXPECT_EQ(disassemble(0x0BF000E3, 0xBFC00000, plain), "j\tbfc0038c");
  EXPECT_EQ(disassemble(0xAC298EE0, 0), "sw\t$t1,-28960($at)");
  EXPECT_EQ(disassemble(0xFFFFFFFF, 0), ".word\t0xffffffff");
}

}  // namespace
