// Functional coverage: every kind of count on a small program whose pairs and distances are known
// one by one, the classes read from the instruction set, and the command's text and JSON forms.
#include "run/functional.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <regex>

#include "cli_run.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

using R = isa::Reg;
using isa::r3;
using run::OpClass;

constexpr size_t at_op(Op op) { return static_cast<size_t>(op); }
constexpr size_t of(OpClass c) { return static_cast<size_t>(c); }

// Each instruction reads what the ones a known distance before it wrote.
run::Functional counted() {
  const core::Image image = with_handler(
      {
          li(R::t0, -1),                        // 0
          kNop,                                 // 1
          r3(Op::addu, R::t1, R::t0, R::zero),  // 2: t0 from 2 before, through rs
          isa::muldiv(Op::mult, R::t0, R::t1),  // 3: t0 from 3 before (rs), t1 from 1 (rt)
          isa::move_from(Op::mflo, R::t2),      // 4: LO 1 after mult
          isa::move_from(Op::mfhi, R::t3),      // 5: HI 2 after
          isa::lui(R::t4, 0xA000),              // 6
          isa::mem(Op::sb, R::t2, R::t4, 1),    // 7: t4 from 1 (rs), t2 from 3 (rt); kseg1
          beq_zero(1),                          // 8: taken, to 10
          isa::mem(Op::lh, R::t5, R::t4, 0),    // 9: its slot; t4 from 3 before (rs)
          isa::trap_code(Op::syscall, 0),       // 10
      },
      {isa::jump(Op::j, kIdle), kNop});
  return run::functional_coverage(image);
}

TEST(Functional, CountsOfAKnownProgram) {
  const run::Functional f = counted();
  EXPECT_EQ(f.end, core::End::idle);
  EXPECT_EQ(f.instructions, 13u);

  // Every read-after-write pair, and no other.
  EXPECT_EQ(f.raw[of(OpClass::alu)][of(OpClass::alu)][0][1], 1u);
  EXPECT_EQ(f.raw[of(OpClass::alu)][of(OpClass::muldiv)][0][2], 1u);
  EXPECT_EQ(f.raw[of(OpClass::alu)][of(OpClass::muldiv)][1][0], 1u);
  EXPECT_EQ(f.raw[of(OpClass::alu)][of(OpClass::store)][0][0], 1u);
  EXPECT_EQ(f.raw[of(OpClass::hilo)][of(OpClass::store)][1][2], 1u);
  EXPECT_EQ(f.raw[of(OpClass::alu)][of(OpClass::load)][0][2], 1u);
  uint64_t pairs = 0;
  for (const auto& p : f.raw)
    for (const auto& c : p)
      for (const auto& o : c) pairs = std::accumulate(o.begin(), o.end(), pairs);
  EXPECT_EQ(pairs, 6u);

  EXPECT_EQ(f.hilo[0][1][0], 1u);  // mult to mflo at 1
  EXPECT_EQ(f.hilo[0][0][1], 1u);  // mult to mfhi at 2

  using S = run::Segment;
  EXPECT_EQ(f.memory[at_op(Op::sb)][1][static_cast<size_t>(S::kseg1)], 1u);
  EXPECT_EQ(f.memory[at_op(Op::lh)][0][static_cast<size_t>(S::kseg1)], 1u);

  EXPECT_EQ(f.delay_slots[0][of(OpClass::load)], 1u);                // beq, lh
  EXPECT_EQ(f.delay_slots[8][run::Functional::kSlotKinds - 1], 1u);  // j, nop
  EXPECT_EQ(f.exceptions[3][0], 1u);                                 // syscall, no slot

  using V = run::ValueClass;
  EXPECT_EQ(f.operands[at_op(Op::addiu)][0][static_cast<size_t>(V::zero)], 1u);
  EXPECT_EQ(f.operands[at_op(Op::addiu)][2][static_cast<size_t>(V::minus_one)], 1u);
  EXPECT_EQ(f.operands[at_op(Op::mult)][0][static_cast<size_t>(V::minus_one)], 1u);
  EXPECT_EQ(f.operands[at_op(Op::mult)][1][static_cast<size_t>(V::minus_one)], 1u);
  EXPECT_EQ(f.equal[at_op(Op::mult)], 1u);
  EXPECT_EQ(f.equal[at_op(Op::addu)], 0u);
}

// An exception in a delay slot counts under the transfer before it.
TEST(Functional, ExceptionInADelaySlot) {
  const core::Image image =
      with_handler({isa::jump(Op::jal, test::at(3)), isa::trap_code(Op::break_, 0), kNop, kNop},
                   {isa::jump(Op::j, kIdle), kNop});
  const run::Functional f = run::functional_coverage(image);
  EXPECT_EQ(f.exceptions[4][1 + 9], 1u);  // breakpoint, in the slot of jal
  EXPECT_EQ(f.delay_slots[9][of(OpClass::other)], 1u);
}

TEST(Functional, ClassesFromTheInstructionSet) {
  const std::pair<Op, OpClass> cases[] = {
      {Op::add, OpClass::alu},   {Op::lui, OpClass::alu},       {Op::sllv, OpClass::shift},
      {Op::lwl, OpClass::load},  {Op::swr, OpClass::store},     {Op::bgezal, OpClass::branch},
      {Op::jr, OpClass::jump},   {Op::jalr, OpClass::jump},     {Op::divu, OpClass::muldiv},
      {Op::mtlo, OpClass::hilo}, {Op::mfhi, OpClass::hilo},     {Op::rfe, OpClass::cop0},
      {Op::mfc0, OpClass::cop0}, {Op::syscall, OpClass::other}, {Op::invalid, OpClass::other}};
  for (const auto& [op, cls] : cases) EXPECT_EQ(run::op_class(op), cls) << isa::info(op).mnemonic;
  EXPECT_TRUE(run::reads_rt(Op::mtc0));
  EXPECT_FALSE(run::reads_rs(Op::mtc0));
  EXPECT_TRUE(run::reads_rt(Op::lwr));
  EXPECT_FALSE(run::reads_rt(Op::lw));
  EXPECT_FALSE(run::reads_rs(Op::sll));
}

// The text's summary and the JSON's agree on the --tests all image.
TEST(Functional, CommandTextAndJson) {
  const std::string elf = elf_of(Which::all);
  const auto text = bootprobe({"coverage", "--functional", elf});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto json = bootprobe({"coverage", elf, "--functional", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto parsed = JsonReader::parse(json.out);
  ASSERT_TRUE(parsed);
  const Json& summary = (*parsed)["summary"];
  const std::pair<std::string, std::string> rows[] = {
      {"instructions", "instructions"},
      {"operand classes", "operand_classes"},
      {"loads and stores", "loads_and_stores"},
      {"read-after-write", "read_after_write"},
      {"hi/lo distances", "hilo_distances"},
      {"delay-slot contents", "delay_slot_contents"},
      {"exception contexts", "exception_contexts"}};
  for (const auto& [label, key] : rows) {
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(text.out, m, std::regex("  " + label + " +([0-9]+) of +([0-9]+)")))
        << label;
    EXPECT_EQ(std::stod(m[1]), summary[key]["reached"].n) << label;
    EXPECT_EQ(std::stod(m[2]), summary[key]["of"].n) << label;
  }
  EXPECT_EQ(summary["instructions"]["reached"].n, 61);
  EXPECT_EQ((*parsed)["ops"].items.size(), 62u);

  const auto misuse = bootprobe({"coverage", elf, "--functional", "--jobs", "2"});
  EXPECT_EQ(misuse.status, 64);
  EXPECT_EQ(misuse.err.substr(0, misuse.err.find('\n')),
            "bootprobe coverage: --jobs has no use with --functional");
}

}  // namespace
}  // namespace bp::test
