// The image's debugging data, from the linked modules: a DWARF compilation unit, line table and
// address range per module (module line i is source line 8 + i of its source file), a
// subprogram entry per function symbol, and a procedure descriptor per test routine.
#pragma once

#include <cstdint>
#include <vector>

#include "image/layout.hpp"
#include "object/dwarf_write.hpp"

namespace bp::files {

// The debuggers' view of where the sources lie: the output folder, whatever it is called.
inline constexpr const char* kCompDir = ".";
inline constexpr const char* kProducer = "bootprobe";

std::vector<object::dwarf::Unit> debug_units(const image::Linked& linked);
object::dwarf::Sections debug_sections(const image::Linked& linked);

// .pdr: per routine in link order its address, empty saved-register masks and offsets, frame
// size 0, frame register $sp and return register $ra; eight words each.
inline constexpr std::size_t kPdrBytes = 32;
std::vector<uint8_t> procedure_descriptors(const image::Linked& linked);

}  // namespace bp::files
