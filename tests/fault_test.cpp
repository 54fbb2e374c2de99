// The fault models on hand-made programs: each one changes what its instruction does and nothing
// else, the stuck bits hit the results they name, and bad or clashing fault names are refused.
#include "core/fault.hpp"

#include <gtest/gtest.h>

#include "core/core.hpp"
#include "core_images.hpp"

namespace bp::test {
namespace {

using isa::imm;
using isa::jr;
using isa::lui;
using isa::mem;
using isa::r3;
using isa::shift;
using isa::shiftv;
using R = isa::Reg;

// Parses the faults, runs the code to its end and hands back the core for its registers and counts
// to be read. An empty list gives the plain core to compare with. A refused name throws, so a
// typing error in a table cannot pass for a fault without effect.
core::Core run_with(const std::vector<uint32_t>& code, const std::vector<std::string>& faults) {
  core::Options o;
  auto set = core::parse_faults(faults);
  if (!set) throw std::runtime_error(set.error());
  o.faults = std::move(set.value());
  core::Core c(make_image(code), std::move(o));
  c.run();
  return c;
}

// $t0 = -16, $t1 = 2 (or another amount) for the shift cases.
std::vector<uint32_t> with_operands(std::vector<uint32_t> body, int16_t amount = 2) {
  // The loads go in front of the body, so $t0 holds 0xFFFFFFF0, whose set sign bit makes logical
  // and arithmetic right shifts differ.
  std::vector<uint32_t> code = {li(R::t0, -16), li(R::t1, amount)};
  code.insert(code.end(), body.begin(), body.end());
  return code;
}

// Results end up in $v0, the one register compared; the jal cases copy $ra there first.
TEST(Fault, EachModelChangesOnlyItsInstruction) {
  struct Case {
    std::string fault;
    std::vector<uint32_t> code;
    uint32_t plain, faulty;  // $v0 after the run
  };
  // These are instruction words, not values. They load 0xFFFFFFFF and 1: the first is the smaller
  // as a signed number and the larger as an unsigned one, so a comparison of the wrong kind gives
  // the opposite answer.
  const uint32_t minus1 = li(R::t2, -1), one = li(R::t3, 1);
  // The plain core takes a variable shift amount modulo 32: 33 shifts 0xFFFFFFF0 left by 1, giving
  // 0xFFFFFFE0, while a six-bit amount shifts everything out. An amount of 31 fits in five bits,
  // so that row expects no difference. A stuck bit is forced in the result: 2 from addu becomes 3
  // with bit 0 at one, and 0 with bit 1 at zero. For a jal at word 0 the right link is word 2,
  // past the slot; the plus4 model gives word 1, the slot itself.
  const std::vector<Case> cases = {
      {"slt-unsigned", {minus1, one, r3(Op::slt, R::v0, R::t2, R::t3)}, 1, 0},
      {"sltu-signed", {minus1, one, r3(Op::sltu, R::v0, R::t2, R::t3)}, 0, 1},
      {"slti-unsigned", {minus1, imm(Op::slti, R::v0, R::t2, 1)}, 1, 0},
      {"sltiu-signed", {minus1, imm(Op::sltiu, R::v0, R::t2, 1)}, 0, 1},
      {"sra-logical", with_operands({shift(Op::sra, R::v0, R::t0, 2)}), 0xFFFFFFFC, 0x3FFFFFFC},
      {"srl-arithmetic", with_operands({shift(Op::srl, R::v0, R::t0, 2)}), 0x3FFFFFFC, 0xFFFFFFFC},
      {"srav-logical", with_operands({shiftv(Op::srav, R::v0, R::t0, R::t1)}), 0xFFFFFFFC,
       0x3FFFFFFC},
      {"srlv-arithmetic", with_operands({shiftv(Op::srlv, R::v0, R::t0, R::t1)}), 0x3FFFFFFC,
       0xFFFFFFFC},
      {"andi-sign-extend", {minus1, imm(Op::andi, R::v0, R::t2, 0x8000)}, 0x8000, 0xFFFF8000},
      {"ori-sign-extend", {imm(Op::ori, R::v0, R::zero, 0x8000)}, 0x8000, 0xFFFF8000},
      {"xori-sign-extend", {imm(Op::xori, R::v0, R::zero, 0x8001)}, 0x8001, 0xFFFF8001},
      {"addiu-zero-extend", {li(R::v0, -2)}, 0xFFFFFFFE, 0x0000FFFE},
      {"nor-as-or", with_operands({r3(Op::nor, R::v0, R::t0, R::t1)}), 0x0000000D, 0xFFFFFFF2},
      {"lui-low-half", {lui(R::v0, 0x1234)}, 0x12340000, 0x1234},
      // Amounts of 32 and more: everything shifted out, or the sign filled in.
      {"shift-amount-6-bits", with_operands({shiftv(Op::sllv, R::v0, R::t0, R::t1)}, 33),
       0xFFFFFFE0, 0},
      {"shift-amount-6-bits", with_operands({shiftv(Op::srlv, R::v0, R::t0, R::t1)}, 63), 1, 0},
      {"shift-amount-6-bits", with_operands({shiftv(Op::srav, R::v0, R::t0, R::t1)}, 32),
       0xFFFFFFF0, 0xFFFFFFFF},
      {"shift-amount-6-bits", with_operands({shiftv(Op::srlv, R::v0, R::t0, R::t1)}, 31), 1, 1},
      {"jal-link-plus4",
       {isa::jump(Op::jal, at(3)), kNop, kNop, r3(Op::addu, R::v0, R::ra, R::zero)},
       at(2),
       at(1)},
      {"jal-no-link",
       {isa::jump(Op::jal, at(3)), kNop, kNop, r3(Op::addu, R::v0, R::ra, R::zero)},
       at(2),
       0},
      {"stuck:addu:0:1", {one, r3(Op::addu, R::v0, R::t3, R::t3)}, 2, 3},
      {"stuck:addu:1:0", {one, r3(Op::addu, R::v0, R::t3, R::t3)}, 2, 0},
      {"stuck:lui:31:1", {lui(R::v0, 1)}, 0x00010000, 0x80010000},
      {"stuck:sll:4:1", {one, shift(Op::sll, R::v0, R::t3, 0)}, 1, 0x11},
      {"stuck:jal:4:1",
       {isa::jump(Op::jal, at(3)), kNop, kNop, r3(Op::addu, R::v0, R::ra, R::zero)},
       at(2),
       at(2) | 0x10},
      {"stuck:lw:8:1",
       {lui(R::t0, 0x8002), li(R::t1, 5), mem(Op::sw, R::t1, R::t0, 0),
        mem(Op::lw, R::v0, R::t0, 0)},
       5,
       0x105},
  };
  for (const Case& c : cases) {
    // The plain run proves the program itself right, so a difference in the second run comes from
    // the fault.
    EXPECT_EQ(run_with(c.code, {}).reg(R::v0), c.plain) << c.fault;
    EXPECT_EQ(run_with(c.code, {c.fault}).reg(R::v0), c.faulty) << c.fault;
  }
  // A fault of one instruction leaves the others alone.
  EXPECT_EQ(run_with({minus1, one, r3(Op::sltu, R::v0, R::t2, R::t3)}, {"slt-unsigned"}).reg(R::v0),
            0u);
  // add and addu give the same sum here but are separate instructions to the fault set: 3 + 3
  // stays 6, where a stuck bit 0 reaching addu would give 7.
  EXPECT_EQ(
      run_with({li(R::v0, 3), r3(Op::addu, R::v0, R::v0, R::v0)}, {"stuck:add:0:1"}).reg(R::v0),
      6u);
}

TEST(Fault, NoDelaySlotSkipsTheSlotOfATakenTransfer) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    bool taken;
  };
  // mark sits in the delay slot and after at the target, so $t1 tells whether the slot ran and $t2
  // whether control arrived.
  const uint32_t mark = li(R::t1, 1), after = li(R::t2, 1);
  // Branch offsets count from the slot: a beq at word 0 with offset 2 lands on word 3, where after
  // stands. The jr case builds the address 0xBFC00014, which is word 5. Keep jal at index 3, as
  // the link check after the loop picks it by that index.
  const std::vector<Case> cases = {
      {"beq", {beq_zero(2), mark, kNop, after}, true},
      {"bne not taken", {isa::branch(Op::bne, R::zero, R::zero, 2), mark, kNop, after}, false},
      {"j", {isa::jump(Op::j, at(3)), mark, kNop, after}, true},
      {"jal", {isa::jump(Op::jal, at(3)), mark, kNop, after}, true},
      {"jr",
       {lui(R::t0, 0xBFC0), imm(Op::ori, R::t0, R::t0, 0x14), jr(R::t0), mark, kNop, after},
       true},
  };
  for (const Case& c : cases) {
    const core::Core plain = run_with(c.code, {});
    const core::Core faulty = run_with(c.code, {"no-delay-slot"});
    EXPECT_EQ(plain.reg(R::t1), 1u) << c.what;
    // A branch not taken must still run the next instruction, so the fault may drop the slot only
    // when the transfer is taken.
    EXPECT_EQ(faulty.reg(R::t1), c.taken ? 0u : 1u) << c.what;
    EXPECT_EQ(faulty.reg(R::t2), 1u) << c.what;
    // The skipped slot must not be counted as retired either: a taken transfer ends exactly one
    // instruction short of the plain run, and the untaken bne ends level with it.
    EXPECT_EQ(faulty.retired(), plain.retired() - (c.taken ? 1 : 0)) << c.what;
  }
  // The link still points past the slot that was skipped.
  EXPECT_EQ(run_with(cases[3].code, {"no-delay-slot"}).reg(R::ra), at(2));
}

// With this fault a loaded value reaches its register one instruction late. The registers hold 1
// and 2 beforehand so that a stale read can be told from a loaded 7 or 9.
TEST(Fault, LoadDelaySlot) {
  // The word 7 at 0x80020000 and 9 at 0x80020004, $t2 = 1 and $t3 = 2 before the loads.
  const std::vector<uint32_t> setup = {lui(R::t0, 0x8002),
                                       li(R::t1, 7),
                                       mem(Op::sw, R::t1, R::t0, 0),
                                       li(R::t1, 9),
                                       mem(Op::sw, R::t1, R::t0, 4),
                                       li(R::t2, 1),
                                       li(R::t3, 2)};
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    std::vector<std::pair<R, uint32_t>> plain, faulty;
  };
  const uint32_t load7 = mem(Op::lw, R::t2, R::t0, 0);
  // In the back-to-back case the faulty core adds the old $t3, 2, to the first load's 7 and gets
  // 9, where the plain core gets 9 + 7 = 16. With one register loaded twice, the second load must
  // not cancel the first: the next instruction sees 7 and the one after it 9. In the last case
  // addi overflows on 0x7FFFFFFF + 1 and traps, and the load still pending must land all the same.
  const std::vector<Case> cases = {
      {"the next instruction sees the old value, the one after the new",
       {load7, r3(Op::addu, R::v0, R::t2, R::zero), r3(Op::addu, R::v1, R::t2, R::zero)},
       {{R::v0, 7}, {R::v1, 7}},
       {{R::v0, 1}, {R::v1, 7}}},
      {"a write in the slot wins over the load",
       {load7, li(R::t2, 5), r3(Op::addu, R::v0, R::t2, R::zero)},
       {{R::v0, 5}},
       {{R::v0, 5}}},
      {"back-to-back loads: the second load's slot sees the first load",
       {load7, mem(Op::lw, R::t3, R::t0, 4), r3(Op::addu, R::v1, R::t3, R::t2),
        r3(Op::addu, R::v0, R::t2, R::zero)},
       {{R::v0, 7}, {R::v1, 16}},
       {{R::v0, 7}, {R::v1, 9}}},
      {"the same register loaded twice",
       {load7, mem(Op::lw, R::t2, R::t0, 4), r3(Op::addu, R::v0, R::t2, R::zero),
        r3(Op::addu, R::v1, R::t2, R::zero)},
       {{R::v0, 9}, {R::v1, 9}},
       {{R::v0, 7}, {R::v1, 9}}},
      {"the load completes when the next instruction traps",
       {lui(R::t4, 0x7FFF), imm(Op::ori, R::t4, R::t4, 0xFFFF), load7,
        imm(Op::addi, R::t5, R::t4, 1)},
       {{R::t2, 7}},
       {{R::t2, 7}}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> code = setup;
    code.insert(code.end(), c.code.begin(), c.code.end());
    const core::Core plain = run_with(code, {});
    const core::Core faulty = run_with(code, {"load-delay-slot"});
    // Only the registers listed in the case are compared; the rest may differ unnoticed.
    for (const auto& [reg, v] : c.plain) EXPECT_EQ(plain.reg(reg), v) << c.what;
    for (const auto& [reg, v] : c.faulty) EXPECT_EQ(faulty.reg(reg), v) << c.what;
  }
}

TEST(Fault, EveryListedModelParses) {
  for (const core::FaultModel& m : core::fault_models()) {
    // A fresh set for each model, since some models refuse to share a set, such as jal-no-link and
    // jal-link-plus4.
    core::FaultSet set;
    EXPECT_TRUE(set.add(m.name)) << m.name;
    EXPECT_FALSE(set.empty()) << m.name;
    EXPECT_FALSE(m.description.empty()) << m.name;
  }
  // The 31 of the default image less j, jr, beq, bne and sw; the 12 new register writers (the
  // six loads, mfhi, mflo, bltzal, bgezal, jalr, mfc0); and the six writers of HI and LO.
  EXPECT_EQ(core::stuck_bit_ops().size(), 26u + 12u + 6u);
  // multu writes HI and LO together, so its stuck bits run from 0 to 63, with HI in the upper
  // half; mthi writes one register and has 32.
  EXPECT_EQ(core::result_bits(Op::multu), 64u);
  EXPECT_EQ(core::result_bits(Op::mthi), 32u);
}

TEST(Fault, BadNamesAndClashesAreRefused) {
  // What a stuck bit can hit, named for the user who tried another instruction.
  const std::string ops =
      "sll srl sra sllv srlv srav add addu sub subu and or xor nor slt sltu jal addi addiu slti "
      "sltiu andi ori xori lui lw lb lbu lh lhu lwl lwr mult multu div divu mfhi mflo mthi mtlo "
      "bltzal bgezal jalr mfc0";
  // The highest bit allowed follows the instruction: 31 for addu, 63 for div. Bit numbers are
  // plain decimal, so a sign, a 0x prefix and an empty field are refused, and 4294967296 must not
  // wrap round to bit 0. In the mult-unsigned row the model and the stuck bit of mult go together,
  // and only the repeated name is at fault.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"bogus"}, "unknown fault 'bogus' (bootprobe faults lists them)"},
      {{"stuck:addu:3"}, "unknown fault 'stuck:addu:3' (bootprobe faults lists them)"},
      {{"stuck:beq:3:1"},
       "fault 'stuck:beq:3:1': I must be an instruction that writes a register, one of " + ops},
      {{"stuck:mul:3:1"},
       "fault 'stuck:mul:3:1': I must be an instruction that writes a register, one of " + ops},
      {{"stuck:addu:32:1"}, "fault 'stuck:addu:32:1': B must be a bit number 0-31"},
      {{"stuck:div:64:1"}, "fault 'stuck:div:64:1': B must be a bit number 0-63"},
      {{"stuck:mtc0:0:1"},
       "fault 'stuck:mtc0:0:1': I must be an instruction that writes a register, one of " + ops},
      {{"mult-unsigned", "stuck:mult:40:1", "mult-unsigned"}, "fault 'mult-unsigned' given twice"},
      {{"stuck:addu:x:1"}, "fault 'stuck:addu:x:1': B must be a bit number 0-31"},
      {{"stuck:addu:3:2"}, "fault 'stuck:addu:3:2': V must be 0 or 1"},
      {{"stuck:addu:-1:1"}, "fault 'stuck:addu:-1:1': B must be a bit number 0-31"},
      {{"stuck:addu::1"}, "fault 'stuck:addu::1': B must be a bit number 0-31"},
      {{"stuck:addu:0x1f:1"}, "fault 'stuck:addu:0x1f:1': B must be a bit number 0-31"},
      {{"stuck:addu:4294967296:1"}, "fault 'stuck:addu:4294967296:1': B must be a bit number 0-31"},
      {{"stuck:addu:3:-1"}, "fault 'stuck:addu:3:-1': V must be 0 or 1"},
      {{"stuck:addu:3:"}, "fault 'stuck:addu:3:': V must be 0 or 1"},
      {{"nor-as-or", "nor-as-or"}, "fault 'nor-as-or' given twice"},
      {{"stuck:or:1:1", "stuck:or:1:0"}, "fault 'stuck:or:1:0': that bit is already stuck"},
      {{"jal-no-link", "jal-link-plus4"}, "faults jal-no-link and jal-link-plus4 contradict"},
      {{"srlv-arithmetic", "shift-amount-6-bits"},
       "faults srlv-arithmetic and shift-amount-6-bits both change srlv"},
  };
  for (const auto& [names, message] : cases) {
    const auto set = core::parse_faults(names);
    // Stops here when the names are accepted, as there is then no error text to read below.
    ASSERT_FALSE(set) << message;
    EXPECT_EQ(set.error(), message);
  }
  // A model refused for one of its instructions changes none of the others.
  core::FaultSet set;
  // Both models change srlv, but the second also changes sllv and srav. The clash has to be found
  // before anything is stored: otherwise sllv would keep a changed behaviour from a model whose
  // name is not in the set.
  ASSERT_TRUE(set.add("srlv-arithmetic"));
  ASSERT_FALSE(set.add("shift-amount-6-bits"));
  EXPECT_EQ(set.effects().deviation[static_cast<size_t>(Op::sllv)], nullptr);
  EXPECT_EQ(set.names(), std::vector<std::string>{"srlv-arithmetic"});
  // Faults of different instructions, or other bits, go together.
  const auto mixed = core::parse_faults(std::vector<std::string>{
      "slt-unsigned", "stuck:slt:1:1", "stuck:slt:0:0", "no-delay-slot", "load-delay-slot"});
  ASSERT_TRUE(mixed) << mixed.error();
  // The model and both stuck bits act on slt, and the two delay slot faults join them; the set
  // keeps all five names.
  EXPECT_EQ(mixed.value().names().size(), 5u);
}

}  // namespace
}  // namespace bp::test
