// One hazard-stream block: the set-up that gives every register it uses a drawn value and fills
// its RAM window, then a body of random instructions whose registers are chosen to make hazards.
#pragma once

#include <cstdint>
#include <string>

#include "image/asm.hpp"
#include "stream/draw.hpp"
#include "vectors/rng.hpp"

namespace bp::stream {

// The registers a block writes and compares at its end; $ra among them, since jal and the
// linking branches write it.
inline constexpr isa::Reg kPool[] = {
    isa::v0, isa::v1, isa::a0, isa::a1, isa::a2, isa::a3, isa::t0, isa::t1, isa::t2, isa::t3,
    isa::t4, isa::t5, isa::t6, isa::t7, isa::t8, isa::t9, isa::s4, isa::s5, isa::s6, isa::ra,
};
// What a block never writes in its body: $zero, the harness registers $s0 to $s3, $k0 and $k1
// of the exception handler, and its own registers: the window's bases in kseg0 and kseg1, the
// routine's return address, the copy of the body's $ra and the compare scratch.
inline constexpr isa::Reg kBase0 = isa::gp, kBase1 = isa::sp, kSavedRa = isa::fp,
                          kLinkCopy = isa::s7, kScratch = isa::at;

// The RAM window the blocks load and store in, through kseg0 and through kseg1.
inline constexpr uint32_t kWindow0 = 0x80040000, kWindow1 = 0xA0040000;
inline constexpr int kWindowWords = 8;

// Body instructions a block draws (a jr or jalr counts with the la of its target).
inline constexpr int kBodyLength = 30;

// What the body leaves for the compares: HI and LO hold a value every path through it defines.
struct BlockEnd {
  bool hi = false, lo = false;
};

// Writes the set-up and the body of a block at the end of the assembler's module, its labels
// named from `prefix`. The body has no load-use pair when `load_delay` is set (the writer spaces
// them; a load never sits in a delay slot).
BlockEnd write_block(image::Asm& a, vectors::Rng& rng, const OpSet& ops, bool load_delay,
                     const std::string& prefix);

}  // namespace bp::stream
