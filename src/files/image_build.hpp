// Builds the whole boot image from its options: the start module and the modules of the routines
// chosen in link order, laid out from the reset vector, and the files derived from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "files/sources.hpp"
#include "image/layout.hpp"
#include "object/build_options.hpp"

namespace bp::files {

inline constexpr uint64_t kDefaultSeed = object::kDefaultSeed;
inline constexpr uint32_t kTextBase = 0xBFC00000;
inline constexpr uint32_t kDataBase = 0x80000000;
inline constexpr uint32_t kDataSize = 16;

struct Output {
  image::Linked linked;         // its text is the whole code section, closing record included
  uint32_t closing_record = 0;  // address of the register-information record
  std::vector<uint8_t> elf;
  std::vector<uint8_t> bin;       // flat boot memory: the code segment, then the 16 data bytes
  std::string listing;            // image.lst
  std::string hex, coe, mif;      // image.hex, image.coe, image.mif: the words of image.bin
  std::string linker_script;      // image.ld
  std::vector<TextFile> sources;  // src/start.S and src/inst/*.S
};

// The modules in link order, before layout.
std::vector<image::Module> modules(const object::BuildOptions& build = {});
// The modules linked from the reset vector, before the closing record is appended.
image::Linked linked_modules(const object::BuildOptions& build = {});

// Throws std::invalid_argument when the board page of `build` does not fit the image.
Output build_image(const object::BuildOptions& build = {});

// What the file-writing build did: the reason it failed, or the size of the boot memory it wrote.
struct BuildResult {
  std::optional<std::string> error;
  bool usage = false;  // the error is the options': the board page does not fit the image
  std::size_t boot_bytes = 0;
};

// The worker threads that produce and write the files of a build: the kernel's side of writing
// them scales with a few more threads than the building of the modules does.
inline constexpr std::size_t kFileWorkers = 8;

// Builds the image of `build` and writes image.elf, image.bin, image.lst, image.hex, image.coe,
// image.mif, image.ld and the module sources under src/ into `dir` (created if missing): the bytes
// of build_image, but each piece is written as soon as it is ready and the large texts are never
// held whole. Each file goes to a temporary name first and all are renamed into place only when
// all are written, so a failed build leaves the previous outputs and no half-written file.
BuildResult write_build(const object::BuildOptions& build, const std::filesystem::path& dir);

}  // namespace bp::files
