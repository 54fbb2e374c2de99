// Reads an ELF32 little-endian MIPS executable: its loadable segments, as the program headers
// give them, and every symbol of its symbol tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "object/result.hpp"

namespace bp::object {

struct LoadSegment {
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  uint32_t memsz = 0;  // bytes beyond `bytes` up to memsz are zero
  uint32_t flags = 0;
  std::vector<uint8_t> bytes;
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = 0;
  uint8_t bind = 0;
};

struct Executable {
  uint32_t entry = 0;
  std::vector<LoadSegment> segments;  // the PT_LOAD headers that occupy memory, in file order
  std::vector<Symbol> symbols;        // empty when the file has no symbol table
};

// The executable, every offset and size checked against the file; where its segments may lie is
// for the caller to say.
Result<Executable> read_executable(std::span<const uint8_t> file);

}  // namespace bp::object
