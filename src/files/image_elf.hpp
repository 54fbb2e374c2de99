// The boot image as an ELF executable: code and data, symbols, procedure descriptors and DWARF
// debugging data of the linked modules.
#pragma once

#include <cstdint>
#include <vector>

#include "image/layout.hpp"
#include "object/build_options.hpp"

namespace bp::files {

// `linked.text` is the whole code section: the modules, their fill and the closing record. An
// image built with anything but the default options records them in a note section.
std::vector<uint8_t> image_elf(const image::Linked& linked, const object::BuildOptions& build);

}  // namespace bp::files
