// The five delay-slot routines: the 26 instructions of each in case order with their registers,
// every case against its step table, the run-time values of the beq routine on a correct core,
// and a wrong transfer or a dropped delay slot failing exactly its routine.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "case_steps.hpp"

namespace bp::casetest {
namespace {

// The delay-slot instructions as the disassembler prints them; cases 1 to 10 per routine.
using List = std::array<const char*, 26>;
constexpr std::array<const char*, 16> kShared = {
    "sll $t1,$s2,0x11",   "add $t2,$t0,$s0",  "addi $t3,$s0,-32766", "sub $t4,$t0,$s0",
    "subu $t5,$t0,$s0",   "and $t6,$t0,$s0",  "andi $t7,$s0,0x8ff2", "nor $t8,$t0,$s0",
    "ori $t1,$s0,0x8ff2", "xor $t2,$t0,$s0",  "xori $t3,$s0,0x8ff2", "sllv $t4,$t0,$s0",
    "sra $t5,$s0,0x8",    "srav $t6,$t0,$s0", "srl $t7,$s0,0x8",     "srlv $t8,$t0,$s0"};
List list(std::array<const char*, 10> first) {
  List l{};
  std::copy(first.begin(), first.end(), l.begin());
  std::copy(kShared.begin(), kShared.end(), l.begin() + 10);
  return l;
}
const List kBeqList =
    list({"lui $t0,0x8002", "addiu $t1,$t0,-32477", "sw $t1,-28960($t0)", "lw $t2,-28960($t0)",
          "addu $t3,$t1,$t2", "or $t4,$s1,$s2", "slt $t5,$s2,$s3", "slti $t6,$s2,-32751",
          "sltiu $t7,$s2,-32751", "sltu $t8,$s2,$s3"});
const List kBneList =
    list({"lui $a0,0x8002", "addiu $a1,$a0,-32477", "sw $a1,288($a0)", "lw $a2,288($a0)",
          "addu $a3,$a1,$a2", "or $t1,$s1,$s2", "slt $t2,$s2,$s3", "slti $t3,$s2,-32751",
          "sltiu $t7,$s2,-32751", "sltu $t8,$s2,$s3"});
const List kJList =
    list({"lui $t0,0x8002", "addiu $t1,$t0,-32477", "sw $t1,28960($t0)", "lw $t2,28960($t0)",
          "addu $t3,$t1,$t2", "or $t9,$s1,$s2", "slt $t8,$s2,$s3", "slti $t7,$s2,-32751",
          "sltiu $t7,$s2,-32751", "sltu $t8,$s2,$s3"});
const List kJalList =
    list({"lui $a3,0x8002", "addiu $a2,$a3,-32477", "sw $a2,-24864($a3)", "lw $a1,-24864($a3)",
          "addu $a0,$a2,$a1", "or $t4,$s1,$s2", "slt $t5,$s2,$s3", "slti $t6,$s2,-32751",
          "sltiu $t7,$s2,-32751", "sltu $t8,$s2,$s3"});

std::string text(uint32_t word) {
  std::string s = isa::disassemble(word, 0);
  s[s.find('\t')] = ' ';
  return s;
}
// The instruction with another destination (or stored register): its first operand replaced.
std::string with_dest(const std::string& instr, const char* reg) {
  const std::size_t from = instr.find('$'), to = instr.find_first_of(",", from);
  return instr.substr(0, from) + reg + instr.substr(to);
}
Reg dest(const std::string& instr) {
  const std::size_t from = instr.find('$');
  return *isa::reg_from_name(instr.substr(from, instr.find(',') - from));
}

// Step tables with the three words of the instruction (delay slot, reference, taken copy) as
// the case holds them; their text is checked against the list.
struct Words {
  uint32_t slot, reference, copy;
};
std::vector<Step> branch_steps(Op op, Reg r, const Words& in) {
  const Reg never = op == Op::beq ? Reg::zero : Reg::s5,
            always = op == Op::beq ? Reg::s5 : Reg::zero;
  return {li(Reg::s5, 1),
          w(isa::branch(op, Reg::s5, never, 0), 9),
          w(in.slot),
          w(in.reference),
          bne_error(r, Reg::s6),
          nop(),
          w(isa::branch(op, Reg::s5, always, 0), 11),
          w(in.copy),
          b(kError),
          nop(),
          bne_error(Reg::s7, Reg::s6),
          nop()};
}
std::vector<Step> j_steps(Reg r, const Words& in) {
  return {w(in.reference), w(isa::jump(Op::j, 0), 6), w(in.slot), b(kError),
          nop(),           bne_error(r, Reg::s6),     nop()};
}
std::vector<Step> jal_steps(Reg r, const Words& in) {
  return {w(isa::r3(Op::addu, Reg::s7, Reg::zero, Reg::ra)),
          w(in.reference),
          w(isa::jump(Op::jal, 0), 7),
          w(in.slot),
          b(kError),
          nop(),
          w(isa::r3(Op::addu, Reg::ra, Reg::zero, Reg::s7)),
          bne_error(r, Reg::s6),
          nop()};
}
std::vector<Step> jr_steps(Reg r, const Words& in) {
  return {la(Reg::s5, 7), w(in.reference), w(isa::jr(Reg::s5)),   w(in.slot),
          b(kError),      nop(),           bne_error(r, Reg::s6), nop()};
}

struct Routine {
  int number;
  Op op;
  const List* list;
  int slot, reference, copy;  // word index of each in the case; copy -1 where there is none
  Ranges path;                // the steps a correct core runs
};
const Routine kRoutines[] = {
    {16, Op::beq, &kBeqList, 2, 3, 7, {{1, 8}, {11, 12}}},
    {17, Op::bne, &kBneList, 2, 3, 7, {{1, 8}, {11, 12}}},
    {18, Op::j, &kJList, 2, 0, -1, {{1, 3}, {6, 7}}},
    {19, Op::jal, &kJalList, 3, 1, -1, {{1, 4}, {7, 9}}},
    {20, Op::jr, &kBeqList, 4, 2, -1, {{1, 4}, {7, 8}}},
};

Laid laid_case(const image::Linked& l, const Routine& r, int k) {
  const std::vector<uint32_t> ws = case_words(l, r.number, k);
  const Words in{ws.at(r.slot), ws.at(r.reference), r.copy < 0 ? 0 : ws.at(r.copy)};
  const Reg d = dest((*r.list)[k - 1]);
  const std::vector<Step> steps = r.op == Op::j     ? j_steps(d, in)
                                  : r.op == Op::jal ? jal_steps(d, in)
                                  : r.op == Op::jr  ? jr_steps(d, in)
                                                    : branch_steps(r.op, d, in);
  return lay_out(case_address(l, r.number, k), steps, inst_error(l, r.number));
}

TEST(DelaySlotRoutines, TwentySixCasesFollowTheListAndTheStepTables) {
  const image::Linked& l = default_image().linked;
  for (const Routine& r : kRoutines) {
    uint32_t end = 0;
    for (int k = 1; k <= 26; ++k) {
      SCOPED_TRACE(testing::Message() << r.number << " case " << k);
      const std::vector<uint32_t> ws = case_words(l, r.number, k);
      const std::string in = (*r.list)[k - 1];
      EXPECT_EQ(text(ws.at(r.slot)), in);
      EXPECT_EQ(text(ws.at(r.reference)), with_dest(in, "$s6"));
      if (r.copy >= 0) {
        EXPECT_EQ(text(ws.at(r.copy)), with_dest(in, "$s7"));
      }
      const Laid laid = laid_case(l, r, k);
      EXPECT_EQ(ws, laid.words);
      end = laid.end();
    }
    const uint32_t err = inst_error(l, r.number);
    EXPECT_EQ(end, err - (r.number == 19 ? 8 : 12));  // the frame follows the last case directly
  }
}

// In routine 19 the error-flag check comes first and the save of $ra, the first word of case 1,
// sits in its delay slot; the check reaches inst_error over 236 words.
TEST(DelaySlotRoutines, JalRoutineOpensWithTheErrorFlagCheck) {
  const image::Linked& l = default_image().linked;
  const std::size_t m = fixture::module_index(l, 19);
  const uint32_t start = l.placements[m].address;
  EXPECT_EQ(l.text.at((start + 8 - l.base) / 4), 0x164000ECu);
  EXPECT_EQ(case_address(l, 19, 1), start + 12);
  EXPECT_EQ(case_words(l, 19, 1).at(0), 0x001FB821u);
  EXPECT_EQ(l.modules[m].lines.at(fixture::case_line(2)).instrs.at(0).word, 0x164000ECu);
}

TEST(DelaySlotRoutines, CorrectCoreTakesThePathsOfTheLayout) {
  const image::Linked& l = default_image().linked;
  Stepper s(default_image().elf);
  for (const Routine& r : kRoutines) {
    ASSERT_TRUE(s.run_to(case_address(l, r.number, 1)));
    for (int k = 1; k <= 26; ++k) {
      const Laid laid = laid_case(l, r, k);
      ASSERT_EQ(s.path_to(laid.end()), laid.path(r.path)) << r.number << " case " << k;
    }
  }
}

// Routine 16 after fifteen passes ($s0 = 16, $s3 = 15): every delay-slot result, reference and
// taken copy as the core computes them, and the data word the store case leaves.
TEST(DelaySlotRoutines, BeqRoutineRunTimeValues) {
  constexpr uint32_t kValues[26] = {
      0x80020000, 0x80018123, 0x80018123, 0x80018123, 0x00030246, 0xFFFFF010, 1,
      0,          1,          1,          0,          0x80020010, 0xFFFF8012, 0x8001FFF0,
      0x8001FFF0, 0,          0x00000010, 0x7FFDFFEF, 0x00008FF2, 0x80020010, 0x00008FE2,
      0,          0,          0xFFFF8002, 0,          0x00008002};
  const image::Linked& l = default_image().linked;
  const Routine& r = kRoutines[0];
  Stepper s(default_image().elf);
  ASSERT_TRUE(s.run_to(case_address(l, 16, 1)));
  EXPECT_EQ(s.reg(Reg::s0), 16u);
  EXPECT_EQ(s.reg(Reg::s3), 15u);
  for (int k = 1; k <= 26; ++k) {
    const Laid laid = laid_case(l, r, k);
    const Reg d = dest(kBeqList[k - 1]);
    ASSERT_TRUE(s.run_to(laid.address(5)));
    EXPECT_EQ(s.reg(d), kValues[k - 1]) << "case " << k;
    EXPECT_EQ(s.reg(Reg::s6), kValues[k - 1]) << "case " << k;
    ASSERT_TRUE(s.run_to(laid.address(11)));
    EXPECT_EQ(s.reg(Reg::s7), kValues[k - 1]) << "case " << k;
    if (k == 3) {
      EXPECT_EQ(s.core().peek(0x80018EE0), 0x80018123u);
    }
  }
}

// The bne and jal routines read $t0 as the delay routine leaves it: sub gives the negated test
// number.
TEST(DelaySlotRoutines, BneAndJalRoutinesSeeTheDelayRoutinesT0) {
  const image::Linked& l = default_image().linked;
  Stepper s(default_image().elf);
  for (const Routine& r : {kRoutines[1], kRoutines[3]}) {
    ASSERT_TRUE(s.run_to(case_address(l, r.number, 1)));
    EXPECT_EQ(s.reg(Reg::t0), 0u);
    const Laid sub = laid_case(l, r, 14);
    ASSERT_TRUE(s.run_to(sub.address(r.op == Op::bne ? 5 : 8)));
    EXPECT_EQ(s.reg(Reg::t4), static_cast<uint32_t>(-r.number));
  }
}

// A wrong transfer or a dropped delay-slot instruction in case 1 (the word of `step` becomes
// `becomes`; Op::sll: a nop) fails exactly this routine, at the branch of step `fails_at`.
struct Fault {
  int number, step;
  Op becomes;
  int fails_at;
  const char* what;
};
const Fault kFaults[] = {
    {16, 2, Op::bne, 9, "branch that must not be taken transfers"},
    {16, 7, Op::bne, 9, "branch that must be taken falls through"},
    {16, 3, Op::sll, 5, "delay slot of the branch not taken dropped"},
    {16, 8, Op::sll, 11, "delay slot of the branch taken dropped"},
    {17, 2, Op::beq, 9, "branch that must not be taken transfers"},
    {17, 7, Op::beq, 9, "branch that must be taken falls through"},
    {17, 3, Op::sll, 5, "delay slot of the branch not taken dropped"},
    {17, 8, Op::sll, 11, "delay slot of the branch taken dropped"},
    {18, 2, Op::sll, 4, "j does not transfer"},
    {18, 3, Op::sll, 6, "delay slot of j dropped"},
    {19, 3, Op::sll, 5, "jal does not transfer"},
    {19, 4, Op::sll, 8, "delay slot of jal dropped"},
    {20, 3, Op::sll, 5, "jr does not transfer"},
    {20, 4, Op::sll, 7, "delay slot of jr dropped"},
};

TEST(DelaySlotRoutines, EachFaultFailsItsRoutine) {
  const files::Output& img = default_image();
  for (const Fault& f : kFaults) {
    const Routine& r = kRoutines[f.number - 16];
    const Laid laid = laid_case(img.linked, r, 1);
    expect_caught(img, f.number, laid.address(f.step), f.becomes, laid.address(f.fails_at), f.what);
  }
}

}  // namespace
}  // namespace bp::casetest
