// The linker script written beside the image (image.ld): with it the GNU linker links the objects
// assembled from the module sources into the loadable bytes of image.elf, closing record included.
#pragma once

#include <string>

#include "image/layout.hpp"

namespace bp::files {

// The script for the modules of `linked`, in link order, from its base address. It
// names each module's object as "src/NAME.o" beside its source, relative to the output folder.
std::string linker_script(const image::Linked& linked);

}  // namespace bp::files
