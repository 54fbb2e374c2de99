// The frame every test routine shares: prologue, error-flag check, pass-count increment and the
// reporting tail `inst_error`, which writes the result word and returns to the sequencer.
#pragma once

#include <cstdint>
#include <functional>

#include "image/asm.hpp"
#include "image/module.hpp"
#include "object/build_options.hpp"

namespace bp::inst {

enum class FrameVariant {
  standard,
  lui_clear,    // the error flag is cleared with `lui $s2, 0`
  check_first,  // the error-flag check stands before the first case; its delay slot is the
                // first instruction of the first case, and a nop follows the last case
};

struct Routine;

// What a routine's case writer is given: its catalogue row and the options of the image (the
// seed, the load timing its cases must suit, the most cases it may keep).
struct Context {
  const Routine& routine;
  const object::BuildOptions& build;
};
using CaseWriter = void (*)(image::Asm&, const Context&);

// The module of the routine of `ctx`: its frame variant around the lines its writer writes.
image::Module routine_module(const Context& ctx);
// The frame of variant `v` around the lines `cases` writes, for a routine outside the catalogue:
// `m` comes with its name, routine symbol, number and title.
image::Module frame_module(image::Module m, FrameVariant v, const object::BuildOptions& build,
                           const std::function<void(image::Asm&)>& cases);

}  // namespace bp::inst
