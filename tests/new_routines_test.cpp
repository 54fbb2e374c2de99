// Routines 37 to 86 on the reference core: the image of every routine passes as built from any
// seed, also on a core with the R3000's load delay slot; one wrong word in one routine, or an
// instruction swapped for its nearest twin, fails that routine and no other; and each fault model
// of a new instruction fails exactly the routines that test it.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/fault.hpp"
#include "family_fixture.hpp"
#include "files/image_elf.hpp"
#include "image_files.hpp"
#include "run/run_image.hpp"

namespace bp::test {
namespace {

using isa::Op;
using isa::Reg;

constexpr int kFirstNew = inst::kDefaultRoutines + 1;

run::Report run(const image::Linked& l, const std::vector<std::string>& faults = {}) {
  core::Options o;
  auto set = core::parse_faults(faults);
  if (!set) throw std::runtime_error(set.error());
  o.faults = std::move(set.value());
  const auto r = run::run_image(files::image_elf(l, with_tests(inst::all_tests())), std::move(o));
  if (!r) throw std::runtime_error(r.error());
  return r.value();
}

std::set<uint32_t> failed(const run::Report& r) {
  std::set<uint32_t> out;
  for (const run::Routine& x : r.routines)
    if (!x.pass) out.insert(x.test);
  return out;
}

// The case lines of routine `number`: between the two lines of the prologue and the eight of
// the error-flag check and the tail.
std::pair<std::size_t, std::size_t> case_lines(const image::Linked& l, int number) {
  return {2, l.modules[fixture::module_index(l, number)].lines.size() - 8};
}

// The words of line `j` of routine `number`'s module, in the image's text.
std::span<uint32_t> line_words(image::Linked& l, int number, std::size_t j) {
  const std::size_t m = fixture::module_index(l, number);
  const std::size_t first = (l.placements[m].line_address[j] - l.base) / 4;
  return std::span(l.text).subspan(first, l.modules[m].lines[j].instrs.size());
}

TEST(NewRoutines, EveryRoutinePassesWhateverTheSeed) {
  for (uint64_t seed : {files::kDefaultSeed, uint64_t{2}, uint64_t{0xC0FFEE}}) {
    SCOPED_TRACE(seed);
    const image::Linked l = seed == files::kDefaultSeed
                                ? all_image().linked
                                : files::build_image(with_tests(inst::all_tests(), seed)).linked;
    const run::Report r = run(l);
    EXPECT_EQ(r.verdict, core::Verdict::pass);
    EXPECT_EQ(r.end, core::End::idle);
    ASSERT_EQ(r.routines.size(), static_cast<std::size_t>(inst::kRoutineCount));
    for (std::size_t k = 0; k < r.routines.size(); ++k) {
      EXPECT_TRUE(r.routines[k].pass) << r.routines[k].name;
      EXPECT_EQ(r.routines[k].word, (k + 1) << 24 | (k + 1));
      EXPECT_EQ(r.routines[k].name, inst::routine(static_cast<int>(k + 1)).symbol());
    }
  }
}

TEST(NewRoutines, PassOnACoreWithTheLoadDelaySlot) {
  // No new routine reads a register that the instruction right before it loaded.
  for (uint32_t k : failed(run(all_image().linked, {"load-delay-slot"})))
    EXPECT_LT(k, static_cast<uint32_t>(kFirstNew)) << k;
}

// The compare that first checks a value against one the case loads, and the constant load (or
// the lower half of a label-address load) that gave it, bit 0 of whose immediate is flipped.
bool flip_first_expected(std::span<uint32_t> w, uint32_t inst_error, uint32_t line_address) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    const isa::Decoded d = isa::decode(w[i]);
    const uint32_t pc = line_address + 4 * static_cast<uint32_t>(i);
    if (d.op != Op::bne || d.rt == 0 || isa::branch_target(pc, d.imm) != inst_error) continue;
    for (std::size_t j = i; j-- > 0;) {
      const isa::Decoded e = isa::decode(w[j]);
      if ((e.op == Op::lui || e.op == Op::ori || e.op == Op::addiu) && e.rt == d.rt) {
        w[j] ^= 1;
        return true;
      }
    }
  }
  return false;
}

TEST(NewRoutines, OneWrongExpectedValueFailsItsRoutineAlone) {
  const image::Linked& built = all_image().linked;
  for (int k = kFirstNew; k <= inst::kRoutineCount; ++k) {
    // The first and the last line that compares (a directed routine may set up without one).
    const auto [first, end] = case_lines(built, k);
    std::vector<std::size_t> comparing;
    for (std::size_t j = first; j < end; ++j) {
      const std::size_t m = fixture::module_index(built, k);
      const uint32_t at = built.placements[m].line_address[j];
      const auto from = built.text.begin() + (at - built.base) / 4;
      std::vector<uint32_t> words(
          from, from + static_cast<std::ptrdiff_t>(built.modules[m].lines[j].instrs.size()));
      if (flip_first_expected(words, fixture::inst_error(built, k), at)) comparing.push_back(j);
    }
    ASSERT_FALSE(comparing.empty()) << k;
    for (const std::size_t j : {comparing.front(), comparing.back()}) {
      SCOPED_TRACE(inst::routine(k).symbol() + " line " + std::to_string(j));
      image::Linked l = built;
      const uint32_t at = l.placements[fixture::module_index(l, k)].line_address[j];
      ASSERT_TRUE(flip_first_expected(line_words(l, k, j), fixture::inst_error(l, k), at));
      const run::Report r = run(l);
      EXPECT_EQ(failed(r), std::set<uint32_t>{static_cast<uint32_t>(k)});
      EXPECT_EQ(r.end, core::End::idle);
    }
  }
}

TEST(NewRoutines, EachInstructionSwappedForItsTwinFailsItsRoutineAlone) {
  // Every word of the instruction in the routine's cases becomes the twin with the same fields
  // (Op::sll: a nop). The slip each row stands for: the wrong extension, lane, half of the multiply
  // unit, signedness, branch condition at zero, a link not written, the wrong exception or none.
  struct Twin {
    int number;
    Op from, to;
  };
  const Twin twins[] = {
      {37, Op::lb, Op::lbu},
      {38, Op::lbu, Op::lb},
      {39, Op::lh, Op::lhu},
      {40, Op::lhu, Op::lh},
      {41, Op::sb, Op::sh},
      {42, Op::sh, Op::sw},
      {43, Op::lwl, Op::lwr},
      {44, Op::lwr, Op::lwl},
      {45, Op::swl, Op::swr},
      {46, Op::swr, Op::swl},
      {47, Op::mult, Op::multu},
      {48, Op::multu, Op::mult},
      {49, Op::div, Op::divu},
      {50, Op::divu, Op::div},
      {51, Op::mfhi, Op::mflo},
      {52, Op::mflo, Op::mfhi},
      {53, Op::mthi, Op::mtlo},
      {54, Op::mtlo, Op::mthi},
      {55, Op::bltz, Op::bgez},
      {56, Op::bgez, Op::bgtz},
      {57, Op::blez, Op::bltz},
      {58, Op::bgtz, Op::bgez},
      {59, Op::bltzal, Op::bltz},
      {60, Op::bgezal, Op::bgez},
      {61, Op::jalr, Op::jr},
      {62, Op::syscall, Op::break_},
      {63, Op::break_, Op::syscall},
      {65, Op::mtc0, Op::mfc0},
      {66, Op::rfe, Op::sll},
      {67, Op::add, Op::addu},
      {68, Op::addi, Op::addiu},
      {69, Op::sub, Op::subu},
      {70, Op::lw, Op::lwl},
      {71, Op::lh, Op::lb},
      {72, Op::lhu, Op::lbu},
      {73, Op::sw, Op::swl},
      {74, Op::sh, Op::sb},
      {76, Op::invalid, Op::sll},
      // The directed routines: the second of a pair merging the other way, a load's sign, a
      // multiply's, addiu trapping as addi does, the wrong exception, the bits of Status masked
      // as a union, a jump that does not link, nor computing or, an undefined word run as a nop,
      // the outer exception of the nested pair another one.
      {77, Op::lwl, Op::lwr},
      {78, Op::lb, Op::lbu},
      {79, Op::mult, Op::multu},
      {80, Op::addiu, Op::addi},
      {81, Op::syscall, Op::break_},
      {82, Op::and_, Op::or_},
      {83, Op::jal, Op::j},
      {84, Op::nor, Op::or_},
      {85, Op::invalid, Op::sll},
      {86, Op::syscall, Op::break_},
  };
  const image::Linked& built = all_image().linked;
  for (const Twin& t : twins) {
    SCOPED_TRACE(inst::routine(t.number).symbol());
    image::Linked l = built;
    const auto [first, end] = case_lines(l, t.number);
    int swapped = 0;
    for (std::size_t j = first; j < end; ++j)
      for (uint32_t& w : line_words(l, t.number, j)) {
        const isa::Decoded d = isa::decode(w);
        if (d.op != t.from) continue;
        w = t.to == Op::sll ? isa::kNop
                            : isa::encode(t.to, d.rd, d.rs, d.rt, d.sa, d.imm, d.target);
        ++swapped;
      }
    ASSERT_GT(swapped, 0);
    const run::Report r = run(l);
    EXPECT_EQ(failed(r), std::set<uint32_t>{static_cast<uint32_t>(t.number)});
    EXPECT_EQ(r.verdict, core::Verdict::fail);
  }
}

TEST(NewRoutines, EachFaultModelFailsTheRoutinesOfItsInstruction) {
  auto span = [](int first, int last) {
    std::set<uint32_t> s;
    for (int k = first; k <= last; ++k) s.insert(static_cast<uint32_t>(k));
    return s;
  };
  // The exception routines with a faulting instruction in a delay slot: all but jr's, whose
  // fault is at the target. Those whose handler or own code runs rfe: all but mtc0's.
  // Of the directed routines: 78 loads and stores every width, 79 and 84 multiply and divide,
  // 84 stores a base with sb, 83 takes exceptions in delay slots, bltzal's among them, and 85
  // runs the trap template, in delay slots too, which checks Status as popped, as 86 does after
  // its two pops.
  std::set<uint32_t> in_slots = span(67, 74);
  in_slots.insert({62, 63, 64, 76, 83, 85});
  std::set<uint32_t> popping = span(66, 76);
  popping.insert({62, 63, 64, 85, 86});
  const std::pair<const char*, std::set<uint32_t>> rows[] = {
      {"lb-zero-extend", {37, 78}},
      {"lh-zero-extend", {39, 78}},
      {"sb-wrong-lane", {41, 78, 84}},
      {"mult-unsigned", {47, 79, 84}},
      {"div-unsigned", {49, 79}},
      {"hi-lo-swapped", {47, 48, 49, 50, 79, 84}},
      {"bltzal-no-link", {59, 83}},
      {"epc-slot", in_slots},
      {"rfe-no-pop", popping},
      {"jal-link-plus4", {83}},
      {"stuck:lwr:24:1", {43, 44, 77, 78, 84}},
  };
  for (const auto& [fault, routines] : rows) {
    SCOPED_TRACE(fault);
    const run::Report r = run(all_image().linked, {fault});
    EXPECT_EQ(failed(r), routines);
    EXPECT_EQ(r.end, core::End::idle);
  }
}

}  // namespace
}  // namespace bp::test
