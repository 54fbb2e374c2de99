// Reading an image file into memory in one piece, and loading it.
#include "run/image_file.hpp"

#include <cstdio>

namespace bp::run {

namespace {
// Far beyond any boot image.
constexpr size_t kMaxImageBytes = 256u << 20;
}  // namespace

Result<std::vector<uint8_t>> read_image_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Error{"cannot read " + path};
  // Reads straight into the vector, sized to the file (one byte more, to see it end) and grown
  // while it goes on: a pipe or a device file has no size to trust.
  size_t chunk = 64 << 10;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size >= 0 && static_cast<size_t>(size) < kMaxImageBytes)
      chunk = static_cast<size_t>(size) + 1;
    std::rewind(f);
  }
  std::vector<uint8_t> bytes;
  size_t used = 0;
  bool failed = false;
  for (;; chunk = bytes.size()) {
    bytes.resize(used + chunk);
    used += std::fread(bytes.data() + used, 1, chunk, f);
    if (used < bytes.size()) break;
    if (used > kMaxImageBytes) {
      failed = true;
      break;
    }
  }
  failed = failed || std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return Error{"cannot read " + path};
  bytes.resize(used);
  return bytes;
}

Result<ImageFile> load_image_file(const std::string& path) {
  auto bytes = read_image_file(path);
  if (!bytes) return Error{bytes.error()};
  auto image = core::load_elf(bytes.value());
  if (!image) return Error{path + ": " + image.error()};
  return ImageFile{std::move(bytes.value()), std::move(image.value())};
}

}  // namespace bp::run
