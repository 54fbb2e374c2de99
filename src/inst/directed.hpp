// Pieces the directed routines share: the RAM they use, the compare of a register with a value
// known at build time, and the arming of the exception handler for one instruction.
#pragma once

#include <cstdint>
#include <string>

#include "image/asm.hpp"
#include "inst/fail.hpp"
#include "inst/frame.hpp"
#include "isa/arch.hpp"
#include "isa/isa.hpp"
#include "start/handler.hpp"

namespace bp::inst {

// RAM above the memory routines' window, in kseg0; the same bytes through kseg1 lie at
// kDirectedWindow + kSegmentStride.
inline constexpr uint32_t kDirectedWindow = 0x80040000;
inline constexpr uint32_t kSegmentStride = 0x20000000;

// Fails the routine unless `got` holds `want`; $s5 carries the expected value.
inline void expect(image::Asm& a, isa::Reg got, uint32_t want) {
  expect_value(a, got, isa::Reg::s5, want);
}

// Status with the bootstrap vectors and nothing else, two instructions ahead of what depends on it.
inline void plain_status(image::Asm& a) {
  a.li(isa::Reg::t2, isa::kStatusBev)
      .word(isa::cop0(isa::Op::mtc0, isa::Reg::t2, isa::cp0::kStatus))
      .nop()
      .nop();
}

// The handler's record as a case reads it: Cause into `cause`, EPC into `epc`.
inline void read_record(image::Asm& a, isa::Reg cause, isa::Reg epc) {
  a.word(isa::lui(isa::Reg::t4, start::kRecord >> 16));
  a.word(isa::mem(isa::Op::lw, cause, isa::Reg::t4, start::kRecordCause));
  a.word(isa::mem(isa::Op::lw, epc, isa::Reg::t4, start::kRecordEpc));
}

// The writers of the directed routines.
void write_lwl_lwr_cases(image::Asm& a, const Context& ctx);      // 77
void write_segment_cases(image::Asm& a, const Context& ctx);      // 78
void write_hilo_order_cases(image::Asm& a, const Context& ctx);   // 79
void write_wrap_cases(image::Asm& a, const Context& ctx);         // 80
void write_trap_write_cases(image::Asm& a, const Context& ctx);   // 81
void write_reset_state_cases(image::Asm& a, const Context& ctx);  // 82
void write_slot_trap_cases(image::Asm& a, const Context& ctx);    // 83
void write_field_cases(image::Asm& a, const Context& ctx);        // 84
void write_undefined_cases(image::Asm& a, const Context& ctx);    // 85
void write_nested_cases(image::Asm& a, const Context& ctx);       // 86

}  // namespace bp::inst
