// The predecoded form of one instruction word: what the step loop dispatches on, decoded once per
// boot-memory word so that executing it costs no field extraction.
#pragma once

#include <cstdint>
#include <span>

#include "isa/isa.hpp"

namespace bp::core {

// Writes to $zero go to this extra register instead, so that $zero needs no clearing per step.
inline constexpr uint8_t kSink = 32;
// HI and LO follow it in the register file: mfhi reads HI as its rs, mthi writes it as its rd.
inline constexpr uint8_t kHi = 33, kLo = 34;
inline constexpr unsigned kRegisterFile = 35;

struct Slot {
  uint8_t code = static_cast<uint8_t>(isa::Op::invalid);  // an isa::Op value, or a mark below
  // Destination register (rd, rt, ra for the linking jumps and branches, HI or LO); the branch op
  // of kSelfLoop.
  uint8_t d = 0;
  uint8_t s = 0;  // rs, or HI or LO for mfhi and mflo
  uint8_t t = 0;  // rt
  // Immediate field, shift amount, 26-bit jump field, code of syscall and break or coprocessor 0
  // register; the word itself when it is invalid; for kStop the End.
  uint32_t k = 0;
};
static_assert(sizeof(Slot) == 8);

// Marks that predecoding puts on slots whose neighbours let the plain core do more at once. A
// marked slot keeps the fields of its own instruction, so that a core that must run every
// instruction alone runs it as unmarked() says.
//
// The idle loop and the exception loop: reaching either ends the run.
inline constexpr uint8_t kStop = isa::kOpCount + 1;
// The addiu $r, $r, -1 that heads a countdown loop (addiu; bne $r back to it; a slot that changes
// nothing), run in closed form.
inline constexpr uint8_t kCountdown = kStop + 1;
// A beq, bne or j to itself whose delay slot changes nothing: once taken, taken for ever. Its op
// is in d.
inline constexpr uint8_t kSelfLoop = kStop + 2;
// A lui followed by an ori of its result, the usual constant load: both in one step.
inline constexpr uint8_t kLuiOri = kStop + 3;
// A transfer whose delay slot changes nothing: the pair in one step.
inline constexpr uint8_t kBeqNop = kStop + 4;
inline constexpr uint8_t kBneNop = kStop + 5;
inline constexpr uint8_t kJNop = kStop + 6;
inline constexpr uint8_t kJalNop = kStop + 7;
inline constexpr uint8_t kJrNop = kStop + 8;
inline constexpr int kCodeCount = kJrNop + 1;

Slot predecode(uint32_t word);
// Every little-endian word of `bytes` (a short last one padded with zeros), into `out`.
void predecode_le(std::span<const uint8_t> bytes, Slot* out);
// The word a slot was decoded from (not for stop slots, which replace theirs).
uint32_t word_of(const Slot& s);

// The slot as its word decodes, without the marks (stop slots stay as they are).
constexpr Slot unmarked(Slot s) {
  using isa::Op;
  auto as = [&](Op op) { s.code = static_cast<uint8_t>(op); };
  switch (s.code) {
    case kCountdown: as(Op::addiu); break;
    case kSelfLoop: s.code = s.d, s.d = kSink; break;
    case kLuiOri: as(Op::lui); break;
    case kBeqNop: as(Op::beq); break;
    case kBneNop: as(Op::bne); break;
    case kJNop: as(Op::j); break;
    case kJalNop: as(Op::jal); break;
    case kJrNop: as(Op::jr); break;
    default: break;
  }
  return s;
}

}  // namespace bp::core
