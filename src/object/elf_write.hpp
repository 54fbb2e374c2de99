// A small ELF32 little-endian writer: sections, segments and symbols described in plain structs,
// put as the records of elf_records.hpp. It knows nothing of instructions, so it serves any image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "object/elf_records.hpp"

namespace bp::object::elf {

struct Section {
  std::string name;
  uint32_t type = SHT_PROGBITS;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t align = 1;
  uint32_t entsize = 0;
  std::string link;  // name of the linked section, if any
  uint32_t info = 0;
  std::vector<uint8_t> data;
  uint32_t file_offset = 0;  // 0: placed after the previous section; else fixed (loaded ones)
};

inline Section section(std::string name, uint32_t type, uint32_t flags = 0, uint32_t addr = 0,
                       uint32_t align = 1) {
  Section s;
  s.name = std::move(name);
  s.type = type;
  s.flags = flags;
  s.addr = addr;
  s.align = align;
  return s;
}

struct Segment {
  std::string section;  // the one section the segment holds
  uint32_t paddr = 0;
  uint32_t flags = 0;
  uint32_t align = 0x10000;
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t bind = STB_LOCAL;
  uint8_t type = STT_NOTYPE;
  std::string section;  // empty: absolute
};

struct File {
  uint32_t entry = 0;
  uint32_t flags = 0;
  std::vector<Section> sections;  // in section-header order, without the null section
  std::vector<Segment> segments;
  std::vector<Symbol> symbols;  // any order; written locals first as ELF requires
};

// The file's bytes. .shstrtab, .symtab and .strtab are generated and appended, in that order.
std::vector<uint8_t> write(File f);

}  // namespace bp::object::elf
