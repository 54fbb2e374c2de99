// The predecoded form of one instruction word: what the step loop dispatches on, decoded once per
// boot-memory word so that executing it costs no field extraction.
#pragma once

#include <cstdint>

#include "isa/isa.hpp"

namespace bp::core {

// Writes to $zero go to this extra register instead, so that $zero needs no clearing per step.
inline constexpr uint8_t kSink = 32;

struct Slot {
  uint8_t code = static_cast<uint8_t>(isa::Op::invalid);  // an isa::Op value, or kStop
  uint8_t d = 0;   // destination register (rd, rt, or ra for jal)
  uint8_t s = 0;   // rs
  uint8_t t = 0;   // rt
  uint32_t k = 0;  // immediate field, shift amount or 26-bit jump field; for kStop the End
};
static_assert(sizeof(Slot) == 8);

// Marks the idle loop and the exception loop: reaching either ends the run.
inline constexpr uint8_t kStop = isa::kOpCount + 1;

Slot predecode(uint32_t word);

}  // namespace bp::core
