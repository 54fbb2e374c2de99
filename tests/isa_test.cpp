// Encodings and results of the instruction table against words and values the image must hold.
#include "isa/isa.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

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
  EXPECT_EQ(decode(0x3C280001).op, Op::invalid);  // lui with rs set
  EXPECT_EQ(decode(0x18010000).op, Op::invalid);  // blez with rt set
  EXPECT_EQ(decode(0x42000011).op, Op::invalid);  // a coprocessor 0 operation other than rfe
  EXPECT_EQ(decode(0x42000001).op, Op::invalid);  // tlbr: the core has no TLB
  EXPECT_EQ(decode(0x40086001).op, Op::invalid);  // mfc0 with the low bits set
  EXPECT_EQ(decode(0x44000000).op, Op::invalid);  // mfc1: no coprocessor 1
  EXPECT_EQ(decode(0xC4000000).op, Op::invalid);  // lwc1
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
      {enc_imm(0x20, a1, a3, 4), false, true, false, true},          // lb
      {enc_imm(0x22, a1, a3, 4), false, true, true, true},           // lwl: merges into rt
      {enc_imm(0x28, a1, a3, 4), false, true, true, false},          // sb
      {enc_special(0x18, a1, a3, 0, 0), false, true, true, false},   // mult
      {enc_special(0x10, 0, 0, v1, 0), false, false, false, false},  // mfhi: HI only
      {enc_special(0x11, a1, 0, 0, 0), false, true, false, false},   // mthi
      {enc_special(0x09, a1, 0, v1, 0), false, true, false, false},  // jalr
      {enc_imm(0x01, a1, 0x10, 1), false, true, false, false},       // bltzal
      {enc_imm(0x06, a1, 0, 1), false, true, false, false},          // blez
      {0x0000000C, false, false, false, false},                      // syscall
      {cop0(Op::mtc0, a3, 12), false, false, true, false},           // mtc0
      {cop0(Op::mfc0, a3, 12), false, false, false, false},          // mfc0
      {kRfe, false, false, false, false},                            // rfe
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

// Every row's properties against the architecture's own lists, written here by mnemonic: a flag
// left off a row or put on the wrong one (lh without its sign, jalr without its link) shows as
// that instruction's line.
TEST(Properties, EveryRowAgreesWithTheArchitecture) {
  using Set = std::set<std::string_view>;
  const Set loads = {"lb", "lbu", "lh", "lhu", "lw", "lwl", "lwr"};
  const Set stores = {"sb", "sh", "sw", "swl", "swr"};
  const Set signed_loads = {"lb", "lh"}, parts = {"lwl", "lwr", "swl", "swr"};
  const Set bytes = {"lb", "lbu", "sb"}, halves = {"lh", "lhu", "sh"};
  const Set branches = {"beq", "bne", "bltz", "bgez", "blez", "bgtz", "bltzal", "bgezal"};
  const Set jumps = {"j", "jal", "jr", "jalr"}, linking = {"jal", "jalr", "bltzal", "bgezal"};
  const Set overflow = {"add", "addi", "sub"}, traps = {"syscall", "break"};
  const Set cop0 = {"mfc0", "mtc0", "rfe"};
  const Set both = {"mult", "multu", "div", "divu"};
  const Set no_register = {"jr",   "j",     "beq", "bne",     "bltz",  "bgez", "blez", "bgtz",
                           "mult", "multu", "div", "divu",    "mthi",  "mtlo", "sw",   "sb",
                           "sh",   "swl",   "swr", "syscall", "break", "mtc0", "rfe"};
  for (const OpInfo& o : kOps) {
    const std::string_view m = o.mnemonic;
    SCOPED_TRACE(std::string(m));
    EXPECT_EQ(is_load(o.op), loads.count(m) == 1);
    EXPECT_EQ(is_store(o.op), stores.count(m) == 1);
    EXPECT_EQ(sign_extends(o.op), signed_loads.count(m) == 1);
    EXPECT_EQ(is_partial_word(o.op), parts.count(m) == 1);
    const unsigned width = bytes.count(m) ? 1 : halves.count(m) ? 2 : 4;
    EXPECT_EQ(access_width(o.op), is_load(o.op) || is_store(o.op) ? width : 0);
    EXPECT_EQ(is_branch(o.op), branches.count(m) == 1);
    EXPECT_EQ(is_jump(o.op), jumps.count(m) == 1);
    EXPECT_EQ(has_delay_slot(o.op), branches.count(m) + jumps.count(m) == 1);
    EXPECT_EQ(links(o.op), linking.count(m) == 1);
    EXPECT_EQ(traps_on_overflow(o.op), overflow.count(m) == 1);
    EXPECT_EQ(always_traps(o.op), traps.count(m) == 1);
    EXPECT_EQ(is_cop0(o.op), cop0.count(m) == 1);
    EXPECT_EQ(writes_register(o.op), no_register.count(m) == 0);
    EXPECT_EQ(writes(o.op) == Writes::hi_lo, both.count(m) == 1);
    EXPECT_EQ(writes(o.op) == Writes::hi, m == "mthi");
    EXPECT_EQ(writes(o.op) == Writes::lo, m == "mtlo");
    EXPECT_EQ(has(o.op, prop::reads_hi), m == "mfhi");
    EXPECT_EQ(has(o.op, prop::reads_lo), m == "mflo");
    // The field a written register comes from, as the encoding puts it.
    if (writes_register(o.op)) {
      const Writes field = m == "jal" || m == "bltzal" || m == "bgezal" ? Writes::ra
                           : o.form == Form::r3 || o.form == Form::shift ||
                                   o.form == Form::shiftv || o.form == Form::rd ||
                                   o.form == Form::jalr
                               ? Writes::rd
                               : Writes::rt;
      EXPECT_EQ(writes(o.op), field);
    }
  }
  EXPECT_EQ(writes(Op::invalid), Writes::none);
  EXPECT_FALSE(is_transfer(Op::invalid) || links(Op::invalid) || is_store(Op::invalid));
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

// Little-endian partial-word access as the architecture defines it: memory bytes 11 22 33 44 at A
// to A+3 (the word 0x44332211), the register 0xAABBCCDD, for each byte offset of the address. A
// slip in a shift (24 - 8k against 8k), in a mask or in which side keeps the register shows as a
// wrong row.
TEST(Semantics, PartialWordLoadsAndStoresAtEveryOffset) {
  constexpr uint32_t kMem = 0x44332211, kReg = 0xAABBCCDD;
  struct Row {
    Op op;
    uint32_t want[4];  // offsets 0 to 3
  };
  const Row loads[] = {
      {Op::lwl, {0x11BBCCDD, 0x2211CCDD, 0x332211DD, 0x44332211}},
      {Op::lwr, {0x44332211, 0xAA443322, 0xAABB4433, 0xAABBCC44}},
  };
  for (const Row& r : loads)
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(loaded(r.op, kMem, 0x1000 + k, kReg), r.want[k])
          << info(r.op).mnemonic << " +" << k;
  const Row stores[] = {
      {Op::swl, {0x443322AA, 0x4433AABB, 0x44AABBCC, 0xAABBCCDD}},
      {Op::swr, {0xAABBCCDD, 0xBBCCDD11, 0xCCDD2211, 0xDD332211}},
      {Op::sb, {0x443322DD, 0x4433DD11, 0x44DD2211, 0xDD332211}},
  };
  for (const Row& r : stores)
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(stored(r.op, 0x1000 + k, kMem, kReg), r.want[k])
          << info(r.op).mnemonic << " +" << k;
  EXPECT_EQ(stored(Op::sh, 0x1000, kMem, kReg), 0x4433CCDDu);
  EXPECT_EQ(stored(Op::sh, 0x1002, kMem, kReg), 0xCCDD2211u);
  EXPECT_EQ(stored(Op::sw, 0x1000, kMem, kReg), kReg);
  // The lanes a bus sees: data outside them is zero.
  EXPECT_EQ(store_data(Op::sb, 0x1003, kReg), 0xDD000000u);
  EXPECT_EQ(lanes(Op::swl, 0x1001), 0x0000FFFFu);
  EXPECT_EQ(lanes(Op::lwr, 0x1001), 0xFFFFFF00u);
  EXPECT_EQ(lanes(Op::lhu, 0x1002), 0xFFFF0000u);
  EXPECT_EQ(store_data(Op::swl, 0x1001, kReg), 0x0000AABBu);
  // An unaligned word in the usual pair: lwr at A, lwl at A+3.
  EXPECT_EQ(loaded(Op::lwl, 0x00000066, 0x1004 + 0, loaded(Op::lwr, kMem, 0x1001, 0)), 0x66443322u);
}

// Sign and zero extension from every lane: the word 0x80FF7F01 holds bytes 01 7F FF 80.
TEST(Semantics, ByteAndHalfLoadsExtendFromTheirLane) {
  constexpr uint32_t kWord = 0x80FF7F01;
  const uint32_t lb[] = {0x00000001, 0x0000007F, 0xFFFFFFFF, 0xFFFFFF80};
  const uint32_t lbu[] = {0x01, 0x7F, 0xFF, 0x80};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(loaded(Op::lb, kWord, 0x2000 + k, 0x12345678), lb[k]) << k;
    EXPECT_EQ(loaded(Op::lbu, kWord, 0x2000 + k, 0x12345678), lbu[k]) << k;
  }
  EXPECT_EQ(loaded(Op::lh, kWord, 0x2000, 0), 0x00007F01u);
  EXPECT_EQ(loaded(Op::lh, kWord, 0x2002, 0), 0xFFFF80FFu);
  EXPECT_EQ(loaded(Op::lhu, kWord, 0x2002, 0), 0x000080FFu);
  EXPECT_EQ(loaded(Op::lw, kWord, 0x2000, 0), kWord);
  EXPECT_EQ(alignment(Op::lh), 1u);
  EXPECT_EQ(alignment(Op::sw), 3u);
  EXPECT_EQ(alignment(Op::lwl), 0u);
}

// Products and quotients with every sign combination; division rounds toward zero and the
// remainder takes the dividend's sign.
TEST(Semantics, MultiplyAndDivideWithEverySign) {
  struct Row {
    Op op;
    uint32_t s, t, hi, lo;
  };
  const Row rows[] = {
      {Op::mult, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1},
      {Op::mult, 0xFFFFFFFF, 2, 0xFFFFFFFF, 0xFFFFFFFE},
      {Op::multu, 0xFFFFFFFF, 2, 1, 0xFFFFFFFE},
      {Op::multu, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
      {Op::mult, 0x80000000, 0x80000000, 0x40000000, 0},
      {Op::mult, 0x7FFFFFFF, 0x80000000, 0xC0000000, 0x80000000},
      {Op::mult, 0x12345678, 0, 0, 0},
      {Op::div, 7, 2, 1, 3},
      {Op::div, 0xFFFFFFF9, 2, 0xFFFFFFFF, 0xFFFFFFFD},  // -7 / 2 = -3 rem -1
      {Op::div, 7, 0xFFFFFFFE, 1, 0xFFFFFFFD},           // 7 / -2 = -3 rem 1
      {Op::div, 0xFFFFFFF9, 0xFFFFFFFE, 0xFFFFFFFF, 3},  // -7 / -2 = 3 rem -1
      {Op::div, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},  // the one quotient that does not fit
      {Op::divu, 0xFFFFFFF9, 2, 1, 0x7FFFFFFC},
      {Op::divu, 0x80000000, 0xFFFFFFFF, 0x80000000, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(multiply_divide(r.op, r.s, r.t), (HiLo{r.hi, r.lo}))
        << info(r.op).mnemonic << " " << std::hex << r.s << " " << r.t;
}

TEST(Semantics, SignBranchesAndTheStatusStack) {
  struct Row {
    uint32_t v;
    bool ltz, gez, lez, gtz;
  };
  const Row rows[] = {
      {0, false, true, true, false},          {1, false, true, false, true},
      {0xFFFFFFFF, true, false, true, false}, {0x80000000, true, false, true, false},
      {0x7FFFFFFF, false, true, false, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(taken(Op::bltz, r.v, 0), r.ltz) << r.v;
    EXPECT_EQ(taken(Op::bltzal, r.v, 0), r.ltz) << r.v;
    EXPECT_EQ(taken(Op::bgez, r.v, 0), r.gez) << r.v;
    EXPECT_EQ(taken(Op::bgezal, r.v, 0), r.gez) << r.v;
    EXPECT_EQ(taken(Op::blez, r.v, 0), r.lez) << r.v;
    EXPECT_EQ(taken(Op::bgtz, r.v, 0), r.gtz) << r.v;
  }
  // KUo IEo KUp IEp KUc IEc = 1 0 1 1 0 1, with BEV and an interrupt mask bit beside them.
  EXPECT_EQ(status_push(0x0040012D), 0x00400134u);  // 1 1 0 1 0 0
  EXPECT_EQ(status_pop(0x0040012D), 0x0040012Bu);   // 1 0 1 0 1 1
  EXPECT_EQ(link(0xBFC00100), 0xBFC00108u);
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
  // What the GNU assembler reads back: coprocessor 0 registers by number, $ra's jalr link implied.
  EXPECT_EQ(disassemble(cop0(Op::mfc0, t0, 12), 0), "mfc0\t$t0,$12");
  EXPECT_EQ(disassemble(jalr(ra, t9), 0), "jalr\t$t9");
  EXPECT_EQ(disassemble(muldiv(Op::div, t0, t1), 0), "div\t$zero,$t0,$t1");
}

}  // namespace
