// The shift routines: their results on worked examples, and what their cases hold in the image.
#include <gtest/gtest.h>

#include "family_fixture.hpp"
#include "inst/operand_family.hpp"
#include "inst/routines.hpp"
#include "vectors/vector_set.hpp"

namespace {

using namespace bp;
using isa::Op;

TEST(ShiftSemantics, WorkedExamples) {
  const fixture::ResultRow rows[] = {
      // value V, amount S, result
      {Op::sll, 0x47994E5E, 1, 0x8F329CBC},
      {Op::sll, 0xE5C6FA78, 31, 0},  // bit 0 is 0: nothing survives
      {Op::sll, 0xB6F7D1CC, 0, 0xB6F7D1CC},
      {Op::sll, 0, 0, 0},
      {Op::srl, 0x8E8FFCE0, 2, 0x23A3FF38},  // negative V, zeros enter
      {Op::srl, 0xE7BFC848, 31, 1},
      {Op::srl, 0x49291230, 15, 0x00009252},
      {Op::sra, 0x8E8FFCE0, 2, 0xE3A3FF38},  // the same operands, sign enters
      {Op::sra, 0x7E0083F0, 9, 0x003F0041},
      {Op::sra, 0xC9CB745E, 31, 0xFFFFFFFF},
      {Op::sra, 0xB3BF7EF8, 28, 0xFFFFFFFB},
      {Op::sra, 0, 31, 0},
      {Op::sllv, 0x79DBDB34, 7, 0xEDED9A00},
      {Op::sllv, 0xA903FA10, 29, 0},
      {Op::sllv, 0xCB58E299, 31, 0x80000000},
      {Op::sllv, 0, 0, 0},
      {Op::srlv, 0x1F8F6000, 28, 1},
      {Op::srlv, 0xE51F6E9C, 2, 0x3947DBA7},
      {Op::srlv, 0x938A4C80, 31, 1},
      {Op::srlv, 0x80000000, 33, 0x40000000},  // only the low five bits of the register count
      {Op::srav, 0x3E594300, 3, 0x07CB2860},
      {Op::srav, 0xD9867F14, 31, 0xFFFFFFFF},
      {Op::srav, 0xDBBAD0B0, 5, 0xFEDDD685},
      {Op::srav, 0xDBBAD0B0, 0, 0xDBBAD0B0},
  };
  fixture::expect_results(rows);
}

TEST(ShiftCases, AmountRegisterIsOneAddiuAndTheLastSllIsNoNop) {
  const image::Linked& l = fixture::default_image().linked;
  for (const inst::Routine* r : inst::family(inst::write_alu_cases)) {
    if (isa::info(r->op).form != isa::Form::shiftv) continue;
    const inst::Routine& m = *r;
    const vectors::VectorSet set = vectors::draw_set(m.op, files::kDefaultSeed, m.number);
    for (std::size_t k = 1; k <= set.records.size(); ++k) {
      std::vector<uint32_t> t1_loads;
      for (uint32_t w : fixture::case_words(l, m.number, k)) {
        const isa::Decoded d = isa::decode(w);
        const bool load = d.op == Op::addiu || d.op == Op::ori || d.op == Op::lui;
        if (load && d.rt == isa::Reg::t1) t1_loads.push_back(w);
      }
      EXPECT_EQ(t1_loads, std::vector<uint32_t>{0x24090000u | set.records[k - 1].b})
          << m.number << " " << k;
    }
  }
  // The all-zero case of sll: its shift word writes $v0 and is not the nop word.
  const std::vector<uint32_t> last = fixture::case_words(l, 11, 301);
  ASSERT_EQ(last.size(), 5u);
  EXPECT_EQ(last[0], 0x24080000u);  // addiu $t0, $zero, 0
  EXPECT_EQ(last[1], 0x24030000u);  // addiu $v1, $zero, 0
  EXPECT_EQ(last[2], 0x00081000u);  // sll $v0, $t0, 0
}

}  // namespace
