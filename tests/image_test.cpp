// Constant loads, label-address loads, displacement expansion and module layout.
#include <gtest/gtest.h>

#include <stdexcept>

#include "image/asm.hpp"
#include "image/layout.hpp"
#include "image/materialise.hpp"
#include "isa/isa.hpp"

namespace {

using namespace bp;
using isa::Op;
using isa::Reg;

// The rows sit on the edges between four forms: addiu from $zero when the value is a sign-extended
// 16-bit number, ori when the upper half is zero, lui alone when the lower half is zero, and
// otherwise lui with ori. 0x8000 needs ori because addiu would extend it to 0xFFFF8000.
TEST(ConstantLoad, RuleOfEachValue) {
  struct Row {
    uint32_t v;
    std::vector<uint32_t> words;
  };
  const Row rows[] = {
      {0x00000000, {isa::imm(Op::addiu, Reg::t0, Reg::zero, 0)}},
      {0x00007FFF, {isa::imm(Op::addiu, Reg::t0, Reg::zero, 0x7FFF)}},
      {0x00008000, {isa::imm(Op::ori, Reg::t0, Reg::zero, 0x8000)}},
      {0x0000FFFF, {isa::imm(Op::ori, Reg::t0, Reg::zero, 0xFFFF)}},
      {0xFFFFF008, {isa::imm(Op::addiu, Reg::t0, Reg::zero, 0xF008)}},
      {0xFFFF8000, {isa::imm(Op::addiu, Reg::t0, Reg::zero, 0x8000)}},
      {0xFFFFFFFF, {isa::imm(Op::addiu, Reg::t0, Reg::zero, 0xFFFF)}},
      {0x00010000, {isa::lui(Reg::t0, 1)}},
      {0x80020000, {isa::lui(Reg::t0, 0x8002)}},
      {0xFFFF0000, {isa::lui(Reg::t0, 0xFFFF)}},
      {0xFFFF7FFF, {isa::lui(Reg::t0, 0xFFFF), isa::imm(Op::ori, Reg::t0, Reg::t0, 0x7FFF)}},
      {0x00018000, {isa::lui(Reg::t0, 1), isa::imm(Op::ori, Reg::t0, Reg::t0, 0x8000)}},
      {0x50E41484, {isa::lui(Reg::t0, 0x50E4), isa::imm(Op::ori, Reg::t0, Reg::t0, 0x1484)}},
  };
  for (const Row& r : rows)
    EXPECT_EQ(image::constant_load(Reg::t0, r.v).vec(), r.words) << std::hex << r.v;
  // A literal word, so this check does not lean on the isa encoders that built the rows.
  EXPECT_EQ(image::constant_load(Reg::a0, 0xFFFFF008).vec(), std::vector<uint32_t>{0x2404F008});
}

// The low half is added as a signed number, so a set bit 15 takes 0x10000 away and the upper half
// must be one higher: 0xBFC180A4 is 0xBFC20000 - 0x7F5C.
TEST(LabelAddress, CarryIntoTheUpperHalfWhenBit15IsSet) {
  EXPECT_EQ(image::split_hi_lo(0xBFC11658).hi, 0xBFC1);
  EXPECT_EQ(image::split_hi_lo(0xBFC11658).lo, 0x1658);
  EXPECT_EQ(image::split_hi_lo(0xBFC180A4).hi, 0xBFC2);
  EXPECT_EQ(image::split_hi_lo(0xBFC180A4).lo, -0x7F5C);
  // For 0xFFFF8000 the carry leaves the top of the word; the sum still comes out right modulo
  // 2^32, as 0 - 0x8000.
  for (uint32_t a : {0xBFC18004u, 0xBFC17FFCu, 0x8000u, 0xFFFF8000u}) {
    const auto hl = image::split_hi_lo(a);
    EXPECT_EQ((uint32_t{hl.hi} << 16) + static_cast<uint32_t>(int32_t{hl.lo}), a);
  }
}

TEST(Displacement, ExpansionThroughAtForStoresAndTheDestinationForLoads) {
  using W = std::vector<uint32_t>;
  // A store still needs $t1 as its data, so the address is built in $at: 0x10000 + $t0 - 0x76B0 is
  // $t0 + 0x8950. The literal is addu $at,$at,$t0.
  EXPECT_EQ(image::load_store(Op::sw, Reg::t1, 0x8950, Reg::t0).vec(),
            (W{isa::lui(Reg::at, 1), 0x00280821, isa::mem(Op::sw, Reg::t1, Reg::at, -0x76B0)}));
  // A load overwrites its destination anyway, so that register can hold the address and $at stays
  // untouched.
  EXPECT_EQ(image::load_store(Op::lw, Reg::v0, 0x8950, Reg::t0).vec(),
            (W{isa::lui(Reg::v0, 1), isa::r3(Op::addu, Reg::v0, Reg::v0, Reg::t0),
               isa::mem(Op::lw, Reg::v0, Reg::v0, -0x76B0)}));
  // The edges of the signed field: 0xFFFF becomes 0x10000 - 1, 0x8000 becomes 0x10000 - 0x8000,
  // and 0x7FFC still fits in a single instruction.
  EXPECT_EQ(image::load_store(Op::sw, Reg::t1, 0xFFFF, Reg::t0).w[2] & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(image::load_store(Op::sw, Reg::t1, 0x8000, Reg::t0).w[2] & 0xFFFF, 0x8000u);
  EXPECT_EQ(image::load_store(Op::sw, Reg::t1, 0x8000, Reg::t0).w[0], isa::lui(Reg::at, 1));
  EXPECT_EQ(image::load_store(Op::lw, Reg::t1, 0x7FFC, Reg::t0).n, 1);
}

// A module of `words` nops, two more words when it calls, and a two-word branch back to its start;
// the nop behind each jump fills the delay slot.
image::Module small(const std::string& name, int words, const std::string& call = {}) {
  image::Module m;
  m.name = name;
  m.routine = name + "_test";
  image::Asm a(m);
  a.line().label("top");
  for (int i = 0; i < words; ++i) a.nop();
  if (!call.empty()) a.line().jal(call).nop();
  a.line().b("top").nop();
  return m;
}

TEST(Layout, SixteenByteAlignmentZeroFillAndFixups) {
  // 3 words + jal/nop + b/nop = 28 bytes; a module of 12 words ends on a boundary.
  std::vector<image::Module> ms = {small("a", 3, "c_test"), small("b", 10), small("c", 1)};
  const image::Linked l = image::link(ms, 0xBFC00000);
  EXPECT_EQ(l.placements[0].address, 0xBFC00000u);
  EXPECT_EQ(l.placements[0].size, 28u);
  EXPECT_EQ(l.placements[1].address, 0xBFC00020u);  // after one word of fill
  EXPECT_EQ(l.text[7], 0u);
  EXPECT_EQ(l.placements[1].size, 48u);
  EXPECT_EQ(l.placements[2].address, 0xBFC00050u);  // directly behind a module ending on a boundary
  EXPECT_EQ(l.text[3], isa::jump(Op::jal, 0xBFC00050));
  // The offset counts from the delay slot: from word 6 back to word 0.
  EXPECT_EQ(l.text[5], isa::branch(Op::beq, Reg::zero, Reg::zero, -6));
  // The fill word belongs to no module.
  EXPECT_EQ(l.module_at(0xBFC0001C), -1);
  EXPECT_EQ(l.module_at(0xBFC00024), 1);
}

// The load is two words, so 0x1FFE nops put the label at word 0x2000, address 0xBFC18000. The
// label comes after its use, so the halves can only be filled in at link time.
TEST(Layout, LabelAddressLoadFollowsTheLinkedAddress) {
  image::Module m;
  m.name = "m";
  image::Asm a(m);
  a.line().la(Reg::t0, "target");
  for (int i = 0; i < 0x2000 - 2; ++i) a.nop();
  a.line().label("target").nop();  // at base + 0x8000: bit 15 set
  const image::Linked l = image::link({m}, 0xBFC10000);
  EXPECT_EQ(l.text[0], isa::lui(Reg::t0, 0xBFC2));
  EXPECT_EQ(l.text[1], isa::imm(Op::addiu, Reg::t0, Reg::t0, 0x8000));
}

// The assembler must accept the branch, since a label may follow its use; the link is where the
// missing label shows.
TEST(Layout, UndefinedLabelIsAGeneratorFault) {
  image::Module m;
  m.name = "m";
  image::Asm(m).line().b("nowhere").nop();
  EXPECT_THROW(image::link({m}, 0), std::logic_error);
}

}  // namespace
