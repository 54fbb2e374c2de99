// A module written out as GNU assembler source: one source line per module line, so that the line
// table, the listing and the source agree, and the source assembles back to the module's words.
#pragma once

#include <cstdint>
#include <string>

#include "image/module.hpp"

namespace bp::image {

// The assembler text of one instruction of `m` at `pc`: branch and jump targets by label name, the
// halves of a label-address load as %hi(label) and %lo(label).
std::string instr_source(const Module& m, const Instr& in, uint32_t pc);

// The whole source. Lines 1 to kFirstSourceLine - 1 are the header (`title` as a comment, the
// assembler modes, the section and its alignment, the global symbols); module line i follows on
// source line kFirstSourceLine + i; a trailer after the last line sizes the routine symbol.
// `address` is where the module lies, for the few words that are not written with a label.
std::string module_source(const Module& m, uint32_t address, const std::string& title);
// The same source appended to `out`.
void append_module_source(std::string& out, const Module& m, uint32_t address,
                          const std::string& title);

}  // namespace bp::image
