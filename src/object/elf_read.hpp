// Reads an ELF32 little-endian MIPS executable into what the reference core needs: the loadable
// segments, already placed in boot memory or RAM, and the symbol table.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace bp::core {

enum class Region : uint8_t { boot, ram };

struct Segment {
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  uint32_t memsz = 0;  // bytes beyond `bytes` up to memsz are zero
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
  // Where the segment lies on the board: the code at its address in boot memory, a RAM segment
  // stored behind the code at its load address in boot memory (it is never copied), any other
  // RAM segment in RAM.
  Region region = Region::boot;
  uint32_t offset = 0;  // from the start of the region
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;
  uint8_t bind = 0;
};

struct Program;

struct Image {
  uint32_t entry = 0;
  std::vector<Segment> segments;
  std::vector<Symbol> symbols;  // empty when the file has no symbol table
  uint32_t boot_bytes = 0;      // boot memory the segments need, in whole granules
  // The image prepared for the core once (see core/program.hpp), for every core built from it to
  // share; empty until someone sets it, and to be set again after changing the segments.
  std::shared_ptr<const Program> prepared;

  const Symbol* find(std::string_view name) const;
};

Result<Image> load_elf(std::span<const uint8_t> file);

}  // namespace bp::core
