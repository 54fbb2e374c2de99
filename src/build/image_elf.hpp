// The boot image as an ELF executable: sections, segments and symbols of the linked modules.
#pragma once

#include <cstdint>
#include <vector>

#include "image/layout.hpp"

namespace bp::build {

std::vector<uint8_t> image_elf(const image::Linked& linked);

}  // namespace bp::build
