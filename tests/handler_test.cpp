// The exception handler and what the new routines leave alone: the reset block keeps its offsets
// and holds the handler, word for word, only in images with exception routines; an exception that
// no case expects fails its routine through the error flag and the run goes on; and no new
// routine depends on what the architecture leaves undefined or on loads reaching the very next
// instruction.
#include "start/handler.hpp"

#include <gtest/gtest.h>

#include "core/fault.hpp"
#include "family_fixture.hpp"
#include "files/image_elf.hpp"
#include "image_files.hpp"
#include "run/run_image.hpp"
#include "start/start.hpp"

namespace bp::test {
namespace {

using isa::Op;
using isa::Reg;

uint32_t word_at(const image::Linked& l, uint32_t offset) { return l.text.at(offset / 4); }

// Routines 1 to 76, one instruction each: the image whose handler sets the error flag.
inst::Selection instruction_tests() {
  inst::Selection s;
  for (int k = 1; k <= inst::kInstructionRoutines; ++k) s.numbers.push_back(k);
  return s;
}
const image::Linked& instruction_image() {
  static const image::Linked l = files::build_image(with_tests(instruction_tests())).linked;
  return l;
}

// The handler as the board expects it at 0xBFC00180, in an image whose start module ends at
// `start_end`.
std::vector<uint32_t> handler_words(uint32_t start_end, bool resume) {
  auto mfc0 = [](Reg r, unsigned c) { return isa::cop0(Op::mfc0, r, c); };
  auto sw = [](Reg r, int16_t off) { return isa::mem(Op::sw, r, Reg::k1, off); };
  const uint16_t hi = static_cast<uint16_t>((start_end + 0x8000) >> 16);
  // The exception loop at 0xBFC00380, from the branches at 0xBFC0019C and 0xBFC001AC.
  const int16_t to_loop_a = (0x380 - 0x1A0) / 4, to_loop_b = (0x380 - 0x1B0) / 4;
  std::vector<uint32_t> w = {
      mfc0(Reg::k0, 14),                           // EPC
      isa::kNop,                                   //
      isa::branch(Op::beq, Reg::k0, Reg::k1, 10),  // the armed exception
      isa::lui(Reg::k1, 0x8001),                   // the record
      isa::lui(Reg::k1, hi),                       // any other:
      isa::imm(Op::addiu, Reg::k1, Reg::k1, static_cast<uint16_t>(start_end)),
      isa::r3(Op::sltu, Reg::k1, Reg::k0, Reg::k1),         // in the start module
      isa::branch(Op::bne, Reg::k1, Reg::zero, to_loop_a),  //
      isa::lui(Reg::k1, 0x8001),                            //
      isa::mem(Op::lw, Reg::k1, Reg::k1, 4),                // the EPC before
      isa::imm(Op::addiu, Reg::s2, Reg::zero, 1),           // the error flag
      isa::branch(Op::beq, Reg::k1, Reg::k0, to_loop_b),    // the same again
      isa::lui(Reg::k1, 0x8001),                            //
      sw(Reg::k0, 4),                                       //
      mfc0(Reg::k0, 13),                                    // Cause
      isa::kNop,                                            //
      sw(Reg::k0, 0),                                       //
      mfc0(Reg::k0, 8),                                     // BadVAddr
      isa::kNop,                                            //
      sw(Reg::k0, 8),                                       //
      mfc0(Reg::k0, 12),                                    // Status
      isa::kNop,                                            //
      sw(Reg::k0, 12),                                      //
      mfc0(Reg::k0, 14),                                    //
      mfc0(Reg::k1, 13),                                    //
      isa::imm(Op::addiu, Reg::k0, Reg::k0, 4),             //
      isa::branch_zero(Op::bgez, Reg::k1, 2),               // BD clear
      isa::shift(Op::srl, Reg::k0, Reg::k0, 2),             //
      isa::imm(Op::addiu, Reg::k0, Reg::k0, 1),             // past the slot
      isa::shift(Op::sll, Reg::k0, Reg::k0, 2),             //
      isa::imm(Op::addiu, Reg::k1, Reg::zero, 0),           // the arming spent
      isa::jr(Reg::k0),                                     //
      isa::kRfe,                                            //
  };
  if (!resume) return w;
  // Any other exception in a routine: the branch past the return, which writes the routine's
  // result word as it stands and goes on at the sequencer's resume point in $fp.
  std::vector<uint32_t> r(w.begin(), w.begin() + 9);
  r[2] = isa::branch(Op::beq, Reg::k0, Reg::k1, 8);
  for (uint32_t x :
       {isa::branch(Op::beq, Reg::zero, Reg::zero, 21), isa::shift(Op::sll, Reg::k0, Reg::s0, 24)})
    r.push_back(x);
  r.insert(r.end(), w.begin() + 13, w.end());
  for (uint32_t x :
       {isa::r3(Op::or_, Reg::k0, Reg::k0, Reg::s3), isa::mem(Op::sw, Reg::k0, Reg::s1, 0),
        isa::imm(Op::addiu, Reg::k1, Reg::zero, 0), isa::jr(Reg::fp), isa::kRfe})
    r.push_back(x);
  return r;
}

TEST(Handler, OnlyImagesWithExceptionRoutinesHoldItAndTheResetBlockKeepsItsOffsets) {
  const std::vector<uint32_t> loop = {0x25080001, 0x1000FFFE, 0};
  // With a directed routine the start-up first stores the reset record: three words more.
  for (const auto& [tests, handler] : {std::pair{inst::default_tests(), false},
                                       {inst::Selection{{1, 37, 61}}, false},
                                       {inst::Selection{{62}}, true},
                                       {instruction_tests(), true},
                                       {inst::Selection{{77}}, false},
                                       {inst::all_tests(), true}}) {
    SCOPED_TRACE(tests.text());
    const image::Linked l = files::build_image(with_tests(tests)).linked;
    const image::Placement& p = l.placements[0];
    EXPECT_EQ(p.labels.at("test_finish"), 0xBFC00100u);
    EXPECT_EQ(p.labels.at("locate"), 0xBFC0038Cu);
    EXPECT_EQ(p.labels.at("inst_test"), tests.directed() ? 0xBFC003CCu : 0xBFC003C0u);
    EXPECT_EQ(word_at(l, 4), tests.directed() ? isa::cop0(Op::mfc0, Reg::k0, 12) : isa::kNop);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(word_at(l, 0x380 + 4 * i), loop[i]);
    const std::vector<uint32_t> want =
        handler ? handler_words(p.address + p.size, tests.directed()) : std::vector<uint32_t>{};
    for (uint32_t off = 0x120; off < 0x380; off += 4) {
      const std::size_t i = (off - start::kHandlerOffset) / 4;
      const bool in = off >= start::kHandlerOffset && i < want.size();
      EXPECT_EQ(word_at(l, off), in ? want[i] : 0u) << std::hex << off;
    }
    EXPECT_EQ(p.labels.count("exception_handler"), handler ? 1u : 0u);
  }
}

run::Report run(const image::Linked& l, const inst::Selection& tests = inst::all_tests()) {
  const auto r = run::run_image(files::image_elf(l, with_tests(tests)));
  if (!r) throw std::runtime_error(r.error());
  return r.value();
}

TEST(Handler, AnUnexpectedExceptionFailsItsRoutineAndTheRunGoesOn) {
  // The nop between the two loads of lwl's first pair case becomes a syscall: the case itself
  // still passes, so only the error flag the handler sets can fail the routine.
  image::Linked l = instruction_image();
  const std::size_t m = fixture::module_index(l, 43);
  uint32_t* nop = nullptr;
  for (std::size_t j = 2; j < l.modules[m].lines.size() && !nop; ++j) {
    const std::size_t first = (l.placements[m].line_address[j] - l.base) / 4;
    const auto& ins = l.modules[m].lines[j].instrs;
    for (std::size_t i = 1; i + 1 < ins.size(); ++i)
      if (ins[i].word == isa::kNop && isa::decode(ins[i - 1].word).op == Op::lwl) {
        nop = &l.text[first + i];
        break;
      }
  }
  ASSERT_NE(nop, nullptr);
  *nop = isa::trap_code(Op::syscall, 0);
  const run::Report r = run(l, instruction_tests());
  EXPECT_EQ(r.verdict, core::Verdict::fail);
  EXPECT_EQ(r.end, core::End::idle);
  EXPECT_EQ(r.passed, inst::kInstructionRoutines - 1u);
  for (const run::Routine& x : r.routines) EXPECT_EQ(x.pass, x.test != 43) << x.name;

  // Without the handler's error flag the same exception would go unnoticed.
  for (uint32_t off = start::kHandlerOffset; off < 0x380; off += 4)
    if (l.text[off / 4] == isa::imm(Op::addiu, Reg::s2, Reg::zero, 1)) l.text[off / 4] = isa::kNop;
  EXPECT_EQ(run(l, instruction_tests()).verdict, core::Verdict::pass);
}

TEST(Handler, WithDirectedRoutinesAnyUnexpectedExceptionFailsItsRoutineThere) {
  // A syscall in the delay slot of routine 19's first jal: the handler returns past the slot,
  // where the case fails towards a tail whose jr goes through the link the jal wrote, and the
  // run loops. With directed routines the routine fails at the exception and the run goes on.
  // The same for a break in the middle of routine 84's first case, and twice in one routine.
  struct Patch {
    int routine;
    Op after;  // the word patched is the one after the first of these in the routine's cases
    int times;
  };
  for (const Patch& p : {Patch{19, Op::jal, 1}, Patch{84, Op::sll, 1}, Patch{78, Op::lb, 2}}) {
    SCOPED_TRACE(p.routine);
    for (const bool directed : {false, true}) {
      image::Linked l = directed ? all_image().linked : instruction_image();
      if (!directed && p.routine > inst::kInstructionRoutines) continue;
      const image::Placement& at = l.placements[fixture::module_index(l, p.routine)];
      int patched = 0;
      for (uint32_t a = at.address + 8; a + 4 < at.address + at.size && patched < p.times; a += 4)
        if (isa::decode(l.text[(a - l.base) / 4]).op == p.after)
          l.text[(a - l.base) / 4 + 1] = isa::trap_code(Op::break_, 0), ++patched, a += 4;
      ASSERT_EQ(patched, p.times);
      core::Options o;
      o.limit = 2'000'000;
      const auto run = run::run_image(
          files::image_elf(l, with_tests(directed ? inst::all_tests() : instruction_tests())), o);
      ASSERT_TRUE(run) << run.error();
      const run::Report& r = run.value();
      if (!directed) {
        EXPECT_EQ(r.end, core::End::limit);
        continue;
      }
      EXPECT_EQ(r.end, core::End::idle);
      EXPECT_EQ(r.verdict, core::Verdict::fail);
      ASSERT_EQ(r.routines.size(), static_cast<std::size_t>(inst::kRoutineCount));
      for (const run::Routine& x : r.routines)
        EXPECT_EQ(x.pass, x.test != static_cast<uint32_t>(p.routine)) << x.name;
    }
  }
}

TEST(Handler, AnExceptionItCannotGetPastEndsTheRunInTheExceptionLoop) {
  // Outside the routines: the delay slot of the sequencer's first call of the delay routine.
  image::Linked outside = instruction_image();
  const uint32_t group = outside.placements[0].labels.at("inst_test") - outside.base;
  ASSERT_EQ(outside.text[group / 4 + 3], isa::kNop);
  outside.text[group / 4 + 3] = isa::trap_code(Op::break_, 0);
  // The same instruction twice: a handler that returns to the faulting instruction itself.
  image::Linked again = instruction_image();
  int patched = 0;
  for (uint32_t off = start::kHandlerOffset; off < 0x380; off += 4)
    if (again.text[off / 4] == isa::imm(Op::addiu, Reg::k0, Reg::k0, 4))
      again.text[off / 4] = isa::kNop, ++patched;
  ASSERT_EQ(patched, 1);
  for (const image::Linked* l : {&outside, &again}) {
    const run::Report r = run(*l, instruction_tests());
    EXPECT_EQ(r.end, core::End::exception_loop);
    EXPECT_EQ(r.verdict, core::Verdict::none);
  }
  // In the second the first exception routine reported nothing: its first case never returned.
  EXPECT_EQ(run(again, instruction_tests()).routines.size(), 61u);
  // With directed routines an exception outside them still ends the run there.
  image::Linked directed = all_image().linked;
  const uint32_t calls = directed.placements[0].labels.at("inst_test") - directed.base;
  ASSERT_EQ(directed.text[calls / 4 + 3], isa::kNop);  // after the resume point's load, the jal
  directed.text[calls / 4 + 3] = isa::trap_code(Op::break_, 0);
  EXPECT_EQ(run(directed).end, core::End::exception_loop);
}

// ---- What the new routines and the handler leave alone ----------------------------------------

// The general registers an instruction reads.
uint32_t reads(const isa::Decoded& d) {
  const uint32_t s = 1u << d.rs, t = 1u << d.rt;
  switch (isa::info(d.op).form) {
    case isa::Form::shift: return t;
    case isa::Form::rs:
    case isa::Form::jalr:
    case isa::Form::arith:
    case isa::Form::logic:
    case isa::Form::branchz:
    case isa::Form::regimm: return s;
    case isa::Form::shiftv:
    case isa::Form::r3:
    case isa::Form::branch:
    case isa::Form::muldiv: return s | t;
    // Stores read the register they store; lwl and lwr merge into theirs.
    case isa::Form::mem:
      return isa::is_load(d.op) && d.op != Op::lwl && d.op != Op::lwr ? s : s | t;
    case isa::Form::cop0: return d.op == Op::mtc0 ? t : 0;
    default: return 0;
  }
}
bool loads(const isa::Decoded& d) { return isa::is_load(d.op) || d.op == Op::mfc0; }
bool sets_hi_lo(Op op) {
  return op == Op::mult || op == Op::multu || op == Op::div || op == Op::divu || op == Op::mthi ||
         op == Op::mtlo;
}

TEST(ImageRules, NoLoadedRegisterReadNextNoHiLoWrittenAfterAReadAndCop0GivenTwoInstructions) {
  const image::Linked& l = all_image().linked;
  // The handler and every new routine, word by word in address order: inside them the next word
  // is the next instruction run, but where a branch is taken.
  std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> spans = {
      {"handler", {l.base + start::kHandlerOffset, l.base + start::kExceptionLoopOffset}}};
  for (int k = inst::kDefaultRoutines + 1; k <= inst::kRoutineCount; ++k) {
    const image::Placement& p = l.placements[fixture::module_index(l, k)];
    spans.push_back({inst::routine(k).symbol(), {p.address, p.address + p.size}});
  }
  int loads_seen = 0, reads_seen = 0, cop0_seen = 0;
  for (const auto& [name, range] : spans) {
    std::vector<isa::Decoded> w;
    for (uint32_t a = range.first; a < range.second; a += 4)
      w.push_back(isa::decode(l.text[(a - l.base) / 4]));
    for (std::size_t i = 0; i + 2 < w.size(); ++i) {
      const uint32_t at = range.first + 4 * static_cast<uint32_t>(i);
      // lwl and lwr back to back on one register merge without a wait on an R3000 as well.
      const bool merge = (w[i].op == Op::lwl || w[i].op == Op::lwr) &&
                         (w[i + 1].op == Op::lwl || w[i + 1].op == Op::lwr) &&
                         w[i + 1].rt == w[i].rt && w[i + 1].rs != w[i].rt;
      if (loads(w[i]) && w[i].rt != 0 && !merge) {
        ++loads_seen;
        EXPECT_EQ(reads(w[i + 1]) & (1u << w[i].rt), 0u) << name << std::hex << " " << at;
      }
      if (w[i].op == Op::mfhi || w[i].op == Op::mflo) {
        ++reads_seen;
        EXPECT_FALSE(sets_hi_lo(w[i + 1].op) || sets_hi_lo(w[i + 2].op))
            << name << std::hex << " " << at;
      }
      // A write of Status or Cause, and rfe, reach no instruction that reads coprocessor 0 or
      // may trap within the next two.
      // An rfe in the delay slot of a jr reaches what the jump goes to, not the words after it.
      const bool leaves = i > 0 && w[i - 1].op == Op::jr;
      if ((w[i].op == Op::mtc0 || w[i].op == Op::rfe) && !leaves) {
        ++cop0_seen;
        for (const isa::Decoded& n : {w[i + 1], w[i + 2]})
          EXPECT_TRUE(n.op == Op::sll || isa::is_transfer(n.op)) << name << std::hex << " " << at;
      }
    }
  }
  EXPECT_GT(loads_seen, 1000);
  EXPECT_GT(reads_seen, 400);
  EXPECT_GT(cop0_seen, 300);
}

}  // namespace
}  // namespace bp::test
