// The image's symbol table: the module labels (the routine symbols sized to their modules, the
// start-up's labels and each module's `inst_error`) and the link-map symbols that mark the
// bounds of the code and the data section.
#pragma once

#include <vector>

#include "image/layout.hpp"
#include "object/elf_write.hpp"

namespace bp::files {

// `linked.text` is the whole code section, the closing record included.
std::vector<object::elf::Symbol> image_symbols(const image::Linked& linked);

}  // namespace bp::files
