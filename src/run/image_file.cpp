// Reading an image file into memory in one piece, and loading it.
#include "run/image_file.hpp"

#include <cstdio>

#include "run/system_reason.hpp"

namespace bp::run {

namespace {
// Far beyond any boot image.
constexpr size_t kMaxImageBytes = 256u << 20;
}  // namespace

Result<std::vector<uint8_t>> read_image_file(const std::string& path) {
  auto cannot = [&](int err) { return Error{"cannot read " + path + ": " + system_reason(err)}; };
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return cannot(errno);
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
  int failed = 0;  // the reason, once there is one
  for (;; chunk = bytes.size()) {
    bytes.resize(used + chunk);
    errno = 0;
    used += std::fread(bytes.data() + used, 1, chunk, f);
    if (used < bytes.size()) {
      // A folder opens like a file and fails at the first read (EISDIR).
      if (std::ferror(f)) failed = errno != 0 ? errno : EIO;
      break;
    }
    if (used > kMaxImageBytes) {
      failed = EFBIG;
      break;
    }
  }
  std::fclose(f);
  if (failed) return cannot(failed);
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
