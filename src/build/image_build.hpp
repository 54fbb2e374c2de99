// Builds the whole boot image from a seed: the start module and the 36 test modules in link
// order, laid out from the reset vector, and the files derived from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "build/sources.hpp"
#include "image/layout.hpp"

namespace bp::build {

inline constexpr uint64_t kDefaultSeed = 1;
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
  std::vector<TextFile> sources;  // src/start.S and src/inst/*.S
};

// The modules in link order, before layout.
std::vector<image::Module> modules(uint64_t seed);

Output build_image(uint64_t seed = kDefaultSeed);

// Writes image.elf, image.bin, image.lst, image.hex, image.coe, image.mif and the module sources
// under src/ into `dir` (created
// if missing). Each file goes to a temporary name first and is renamed into place, so a failed
// build never leaves a half-written file under a final name. Returns a one-line reason on failure.
std::optional<std::string> write_outputs(const Output& out, const std::filesystem::path& dir);

}  // namespace bp::build
