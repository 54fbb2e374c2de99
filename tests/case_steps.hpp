// Helpers of the branch, jump and delay-slot tests: a case written as its numbered steps and laid
// out at the case's address with every transfer aimed, and the reference core stepped one
// instruction at a time through a built image, patched where a test wants a wrong transfer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/core.hpp"
#include "core/image.hpp"
#include "family_fixture.hpp"
#include "files/image_build.hpp"
#include "files/image_elf.hpp"
#include "image/materialise.hpp"
#include "isa/isa.hpp"
#include "run/report.hpp"

namespace bp::casetest {

using isa::Op;
using isa::Reg;

using fixture::default_image;
using fixture::inst_error;

// The line of case k (from 1): line 9 + k, or 11 + k in routine 19, whose error-flag check and
// its comment line come first.
inline std::size_t case_line(int number, int k) {
  return fixture::case_line(k) + (number == 19 ? 2 : 0);
}
inline std::vector<uint32_t> case_words(const image::Linked& l, int number, int k) {
  std::vector<uint32_t> out;
  for (const image::Instr& i :
       l.modules[fixture::module_index(l, number)].lines.at(case_line(number, k)).instrs)
    out.push_back(i.word);
  return out;
}
inline uint32_t case_address(const image::Linked& l, int number, int k) {
  return l.placements[fixture::module_index(l, number)].line_address.at(case_line(number, k));
}

inline constexpr int kError = -1;  // a transfer to the routine's inst_error

// One step of a case: its words, with the field of a transfer or label-address load still zero,
// and the step number (from 1) that the transfer or load names.
struct Step {
  std::vector<uint32_t> words;
  int to = 0;
};
inline Step w(uint32_t word, int to = 0) { return {{word}, to}; }
inline Step li(Reg r, uint32_t v) { return {image::constant_load(r, v).vec()}; }
inline Step la(Reg r, int to) { return {{isa::lui(r, 0), isa::imm(Op::addiu, r, r, 0)}, to}; }
inline Step bne_error(Reg rs, Reg rt) { return w(isa::branch(Op::bne, rs, rt, 0), kError); }
inline Step b(int to) { return w(isa::branch(Op::beq, Reg::zero, Reg::zero, 0), to); }
inline Step nop() { return w(0); }

// Step ranges (first, last), in the order a run passes through them.
using Ranges = std::vector<std::pair<int, int>>;

struct Laid {
  std::vector<uint32_t> words;
  std::vector<uint32_t> at;  // address of each step
  std::vector<std::size_t> sizes;

  uint32_t address(int step) const { return at.at(step - 1); }
  uint32_t end() const { return at.front() + 4 * static_cast<uint32_t>(words.size()); }
  // The addresses a run passes through when it executes these step ranges in this order.
  std::vector<uint32_t> path(const Ranges& ranges) const {
    std::vector<uint32_t> out;
    for (auto [first, last] : ranges)
      for (int s = first; s <= last; ++s)
        for (std::size_t i = 0; i < sizes.at(s - 1); ++i)
          out.push_back(address(s) + 4 * static_cast<uint32_t>(i));
    return out;
  }
};

// The words of `steps` at `start`, each transfer aimed at its step (or at `inst_error`).
inline Laid lay_out(uint32_t start, const std::vector<Step>& steps, uint32_t inst_error) {
  Laid l;
  uint32_t pc = start;
  for (const Step& s : steps) {
    l.at.push_back(pc);
    l.sizes.push_back(s.words.size());
    pc += 4 * static_cast<uint32_t>(s.words.size());
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<uint32_t> ws = steps[i].words;
    if (steps[i].to != 0) {
      const uint32_t target = steps[i].to == kError ? inst_error : l.address(steps[i].to);
      const isa::Decoded d = isa::decode(ws.back());
      if (ws.size() == 2) {  // label-address load
        const image::HiLo hl = image::split_hi_lo(target);
        ws[0] |= hl.hi, ws[1] |= static_cast<uint16_t>(hl.lo);
      } else if (d.op == Op::j || d.op == Op::jal) {
        ws[0] = isa::jump(d.op, target);
      } else {
        ws[0] |= static_cast<uint16_t>(*isa::branch_offset(l.at[i], target));
      }
    }
    l.words.insert(l.words.end(), ws.begin(), ws.end());
  }
  return l;
}

// The word with another opcode and the same fields; Op::sll stands for a nop.
inline uint32_t retyped(uint32_t word, Op op) {
  return op == Op::sll ? isa::kNop : (word & 0x03FFFFFFu) | uint32_t{isa::info(op).opcode} << 26;
}

inline core::Image load(std::span<const uint8_t> elf) {
  auto r = core::load_elf(elf);
  if (!r) throw std::runtime_error("image rejected: " + r.error());
  return r.value();
}

// A copy of the built image with some words replaced, as an ELF file.
inline std::vector<uint8_t> patched(const files::Output& out,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& words) {
  image::Linked l = out.linked;
  for (auto [address, word] : words) l.text.at((address - l.base) / 4) = word;
  return files::image_elf(l, {});
}

// The reference core with the fast-run switch set, stepped from reset.
class Stepper {
 public:
  explicit Stepper(std::span<const uint8_t> elf) : image_(load(elf)), core_(image_) {}

  core::Core& core() { return core_; }
  uint32_t reg(Reg r) const { return core_.reg(r); }
  // The instruction executed two steps ago: at a routine's inst_error, the branch that led there.
  uint32_t branch_before() const { return history_[0]; }

  // Called after every instruction with its address, its word and $ra as it was before it: a
  // test alters the machine there (a jal that links wrongly, say).
  using Hook = std::function<void(core::Core&, uint32_t pc, uint32_t word, uint32_t ra_before)>;
  void set_hook(Hook hook) { hook_ = std::move(hook); }

  // One instruction; false when the run has ended.
  bool step() {
    const uint32_t pc = core_.pc(), ra = core_.reg(Reg::ra);
    history_[0] = history_[1], history_[1] = pc;
    if (auto e = core_.step()) return end_ = *e, false;
    if (hook_) hook_(core_, pc, core_.peek(pc).value_or(0), ra);
    return true;
  }
  // Steps until the pc is `address`; false when the run ends first.
  bool run_to(uint32_t address) {
    for (uint64_t n = 0; core_.pc() != address; ++n)
      if (n == kLimit || !step()) return false;
    return true;
  }
  // The addresses executed from here until the pc is `address`.
  std::vector<uint32_t> path_to(uint32_t address) {
    std::vector<uint32_t> out;
    while (core_.pc() != address && out.size() < 100000) {
      out.push_back(core_.pc());
      if (!step()) break;
    }
    return out;
  }
  // Runs to the end; the report the board log amounts to.
  run::Report finish() {
    for (uint64_t n = 0; n < kLimit && step(); ++n) {
    }
    return run::make_report(image_, core_.outcome(end_), core_.board());
  }

 private:
  static constexpr uint64_t kLimit = 20'000'000;  // a whole run takes well under a million
  core::Image image_;
  core::Core core_;
  core::End end_ = core::End::limit;
  Hook hook_;
  uint32_t history_[2] = {0, 0};
};

// The test numbers of the routines that did not pass.
inline std::vector<uint32_t> failed(const run::Report& r) {
  std::vector<uint32_t> out;
  for (const run::Routine& x : r.routines)
    if (!x.pass) out.push_back(x.test);
  return out;
}

// With the word at `at` turned into `becomes` (see retyped), routine `number` leaves its cases
// through the branch at `branch` and is the only routine of the run that fails.
inline void expect_caught(const files::Output& img, int number, uint32_t at, Op becomes,
                          uint32_t branch, const char* what) {
  const uint32_t old = img.linked.text.at((at - img.linked.base) / 4);
  Stepper s(patched(img, {{at, retyped(old, becomes)}}));
  ASSERT_TRUE(s.run_to(inst_error(img.linked, number))) << number << ": " << what;
  EXPECT_EQ(s.branch_before(), branch) << number << ": " << what;
  EXPECT_EQ(failed(s.finish()), std::vector<uint32_t>{static_cast<uint32_t>(number)})
      << number << ": " << what;
}

}  // namespace bp::casetest
