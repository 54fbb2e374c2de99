// The register-register and immediate routines: their results on worked examples, and the case
// template of the ALU and shift families word for word in the built image.
#include <gtest/gtest.h>

#include <functional>

#include "family_fixture.hpp"
#include "image/materialise.hpp"
#include "vectors/vector_set.hpp"

namespace {

using namespace bp;
using isa::Op;
using isa::Reg;

TEST(AluSemantics, WorkedExamples) {
  const fixture::ResultRow rows[] = {
      {Op::or_, 0x50E41484, 0xAD35EA94, 0xFDF5FE94},
      {Op::or_, 0x2ACE0D52, 0, 0x2ACE0D52},
      {Op::or_, 0, 0x9BA86780, 0x9BA86780},
      {Op::or_, 0, 0, 0},
      {Op::nor, 0xAD9CC00E, 0x38B7EC24, 0x424013D1},
      {Op::nor, 0x0C6D0D66, 0, 0xF392F299},
      {Op::nor, 0, 0xBEC41820, 0x413BE7DF},
      {Op::nor, 0, 0, 0xFFFFFFFF},
      {Op::sub, 0x14FFB0E6, 0x088CB248, 0x0C72FE9E},
      {Op::sub, 0x08635494, 0x9EB51E6C, 0x69AE3628},
      {Op::sub, 0x93BD45A8, 0, 0x93BD45A8},
      {Op::sub, 0, 0x32D53500, 0xCD2ACB00},
      {Op::subu, 0, 0x32D53500, 0xCD2ACB00},
      {Op::add, 0x0480FF04, 0x40933204, 0x45143108},
      {Op::add, 0x95F0C7B0, 0, 0x95F0C7B0},
      {Op::slt, 0x7245316A, 0x783506F0, 1},
      {Op::slt, 0x47974516, 0xB8FD4D1C, 0},  // signed and unsigned order differ
      {Op::sltu, 0x47974516, 0xB8FD4D1C, 1},
      {Op::slt, 0, 0xF5BE6EC0, 0},
      {Op::sltu, 0x60343BF8, 0xDD17B30A, 1},  // signed and unsigned order differ
      {Op::slt, 0x60343BF8, 0xDD17B30A, 0},
      {Op::sltu, 0x80BCC7A2, 0, 0},
      {Op::sltu, 0, 0xD2FB1BFC, 1},
      {Op::addu, 0x9674EA60, 0xAB475792, 0x41BC41F2},  // signed sum overflows, wraps
      {Op::subu, 0xD6FC0584, 0x5F9765A8, 0x77649FDC},  // signed difference overflows, wraps
      {Op::and_, 0x5C95951A, 0xCA00C414, 0x48008410},
      {Op::xor_, 0x1773DF80, 0xB5AF51D2, 0xA2DC8E52},
      // Immediates: operand B is the raw 16-bit field.
      {Op::addiu, 0xFB263D10, 0xEC96, 0xFB2629A6},
      {Op::addiu, 0xB22F7ACC, 0, 0xB22F7ACC},
      {Op::addiu, 0, 0xDE9E, 0xFFFFDE9E},
      {Op::addi, 0x0151E5C0, 0xB945, 0x01519F05},
      {Op::addi, 0, 0xAF9A, 0xFFFFAF9A},
      {Op::andi, 0x4C23CDD4, 0x5E89, 0x00004C80},
      {Op::andi, 0xEA42F8C0, 0x8D3E, 0x00008800},
      {Op::andi, 0, 0xF73C, 0},
      {Op::ori, 0x0D48918A, 0x7FE6, 0x0D48FFEE},
      {Op::ori, 0x891D17A0, 0xB034, 0x891DB7B4},
      {Op::ori, 0, 0xBDE4, 0x0000BDE4},
      {Op::xori, 0x4406A500, 0x14BF, 0x4406B1BF},
      {Op::xori, 0xB5F52460, 0xBABE, 0xB5F59EDE},
      {Op::slti, 0xD9D129B5, 0x0988, 1},
      {Op::slti, 0x37926548, 0, 0},
      {Op::slti, 0, 0x7EF6, 1},
      {Op::slti, 0, 0xCAC4, 0},  // sign extension makes the immediate negative
      {Op::sltiu, 0xC254E3D8, 0xF469, 1},
      {Op::sltiu, 0x5A887B40, 0, 0},
      {Op::sltiu, 0, 0xB625, 1},
      {Op::sltiu, 0x3F6730A0, 0x008F, 0},
  };
  fixture::expect_results(rows);
}

TEST(AluSemantics, OverflowOnlyWhereTheSignedResultLeavesTheWord) {
  EXPECT_TRUE(vectors::overflows(Op::add, 0x9674EA60, 0xAB475792));
  EXPECT_FALSE(vectors::overflows(Op::addu, 0x9674EA60, 0xAB475792));
  EXPECT_TRUE(vectors::overflows(Op::sub, 0xD6FC0584, 0x5F9765A8));
  EXPECT_FALSE(vectors::overflows(Op::subu, 0xD6FC0584, 0x5F9765A8));
  EXPECT_TRUE(vectors::overflows(Op::sub, 0, 0x80000000));  // never in sub's A-zero segment
  EXPECT_FALSE(vectors::overflows(Op::sub, 0, 0x7FFFFFFF));
  EXPECT_TRUE(vectors::overflows(Op::addi, 0x7FFFFFF0, 0x0010));
  EXPECT_FALSE(vectors::overflows(Op::addi, 0x7FFFFFF0, 0x000F));
  EXPECT_TRUE(vectors::overflows(Op::addi, 0x80000000, 0xFFFF));  // -1 sign-extended
  EXPECT_FALSE(vectors::overflows(Op::add, 0x0480FF04, 0x40933204));
}

// One routine of each operand family. Every case must be: A into $t0, B into $t1 where the
// family keeps it in a register, E into $v1, the instruction under test (written out here by its
// fields), bne $v0,$v1 to the routine's own inst_error, nop.
TEST(OperandCases, EveryCaseOfOneRoutinePerFamilyFollowsTheTemplate) {
  struct Family {
    int number;
    Op op;
    bool b_in_t1;
    std::function<uint32_t(uint32_t b)> under_test;
  };
  const Family families[] = {
      {7, Op::or_, true, [](uint32_t) { return 0x01091025u; }},
      {27, Op::andi, false, [](uint32_t b) { return 0x31020000u | b; }},
      {11, Op::sll, false, [](uint32_t s) { return 0x00081000u | s << 6; }},
      {36, Op::srlv, true, [](uint32_t) { return 0x01281006u; }},
  };
  const image::Linked& l = fixture::default_image().linked;
  for (const Family& f : families) {
    SCOPED_TRACE(f.number);
    const vectors::VectorSet set = vectors::draw_set(f.op, files::kDefaultSeed, f.number);
    const uint32_t err = fixture::inst_error(l, f.number);
    for (std::size_t k = 1; k <= set.records.size(); ++k) {
      const vectors::Record& r = set.records[k - 1];
      std::vector<uint32_t> want = image::constant_load(Reg::t0, r.a).vec();
      if (f.b_in_t1) {
        const auto b = image::constant_load(Reg::t1, r.b).vec();
        want.insert(want.end(), b.begin(), b.end());
      }
      const auto e = image::constant_load(Reg::v1, r.expected).vec();
      want.insert(want.end(), e.begin(), e.end());
      want.push_back(f.under_test(r.b));
      const uint32_t bne_at = fixture::case_address(l, f.number, k) + 4 * uint32_t(want.size());
      want.push_back(0x14430000u | ((err - bne_at - 4) / 4 & 0xFFFFu));
      want.push_back(0);
      ASSERT_EQ(fixture::case_words(l, f.number, k), want) << "case " << k;
    }
    // The frame's error-flag check follows the last case directly.
    EXPECT_EQ(fixture::case_words(l, f.number, set.records.size() + 1).front(), 0x16400002u);
  }
  // The first case of the or routine loads two random words: lui then ori for each.
  const std::vector<uint32_t> first = fixture::case_words(l, 7, 1);
  EXPECT_EQ(first[0] >> 16, 0x3C08u);  // lui $t0
  EXPECT_EQ(first[1] >> 16, 0x3508u);  // ori $t0, $t0
}

}  // namespace
