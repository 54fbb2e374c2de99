// The exception handler of images whose routines take exceptions on purpose: reached from the
// general exception vector while Status.BEV is set, it records what the exception left in
// coprocessor 0 and returns past the faulting instruction.
//
// A case expecting an exception arms the handler by putting the EPC it expects into $k1. Any
// other exception sets the error flag $s2, so that the routine it arrives in fails at its
// error-flag check and the run goes on; one outside the routines, or at the instruction of the
// exception before, which the handler could not get past, ends the run in the exception loop as
// in an image without the handler. Otherwise the handler writes Cause, EPC, BadVAddr and
// Status (as the exception pushed it) into the record, clears $k1 and returns, with rfe in the
// delay slot of its jump, to the word after the faulting instruction: EPC + 4 rounded down to a
// word, or EPC + 8 when Cause.BD says the instruction sat in the delay slot of the branch at EPC.
#pragma once

#include <cstdint>

#include "image/asm.hpp"
#include "isa/arch.hpp"
#include "isa/isa.hpp"

namespace bp::start {

inline constexpr uint32_t kHandlerOffset = isa::kGeneralVector - isa::kResetVector;

// The record, in RAM below the memory routines' window.
inline constexpr uint32_t kRecord = 0x80010000;
inline constexpr int16_t kRecordCause = 0, kRecordEpc = 4, kRecordBadVAddr = 8, kRecordStatus = 12;
// Status as the core came out of reset, in images with directed routines.
inline constexpr int16_t kRecordReset = 16;

// In images with directed routines: where the sequencer goes on after the routine it called.
inline constexpr isa::Reg kResume = isa::Reg::fp;

inline constexpr isa::Reg kArmed = isa::Reg::k1;  // the EPC the case expects, 0 once taken

// Labels of the start module the handler names: its end, behind which the routines lie, and the
// exception loop.
inline constexpr const char* kStartEnd = ".Lstart_end";
inline constexpr const char* kExceptionLoop = ".Lexception_loop";

// The handler's lines, one instruction each. With `resume`, an exception no case armed for
// inside the routines fails the routine there: the handler writes its result word as it stands
// and returns to the sequencer at kResume, so that neither a broken link nor a fault in a delay
// slot can keep the run from going on.
void write_handler(image::Asm& a, bool resume = false);

}  // namespace bp::start
