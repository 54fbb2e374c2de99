// Reading an image file whole, with a size cap so that a device file cannot fill memory, and
// loading it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/image.hpp"
#include "object/result.hpp"

namespace bp::run {

// The bytes of the file, or why it cannot be read (missing, a directory, an I/O error, or larger
// than any image can be).
Result<std::vector<uint8_t>> read_image_file(const std::string& path);

struct ImageFile {
  std::vector<uint8_t> bytes;
  core::Image image;
};
// The file read and loaded, or "cannot read PATH: REASON" (the system's) or "PATH: why it is no
// image".
Result<ImageFile> load_image_file(const std::string& path);

}  // namespace bp::run
