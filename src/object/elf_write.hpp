// A small ELF32 little-endian writer: plain records for sections, segments and symbols, written
// with explicit little-endian stores. It knows nothing of instructions, so it serves any image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bp::image::elf {

// Constants of the ELF and MIPS ABI that the image uses.
inline constexpr uint16_t ET_EXEC = 2;
inline constexpr uint16_t EM_MIPS = 8;
inline constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_NOBITS = 8;
inline constexpr uint32_t SHT_MIPS_REGINFO = 0x70000006, SHT_MIPS_DWARF = 0x7000001E;
inline constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;
inline constexpr uint32_t PT_LOAD = 1;
inline constexpr uint32_t PF_X = 1, PF_W = 2, PF_R = 4;
inline constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1;
inline constexpr uint8_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3,
                         STT_FILE = 4;
inline constexpr uint16_t SHN_UNDEF = 0, SHN_ABS = 0xFFF1;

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

// Little-endian appenders used by the section builders, and the patch of a length or offset
// that is known only once what follows it is written.
void put16(std::vector<uint8_t>& b, uint16_t v);
void put32(std::vector<uint8_t>& b, uint32_t v);
void put32s(std::vector<uint8_t>& b, const std::vector<uint32_t>& words);
void set32(std::vector<uint8_t>& b, std::size_t at, uint32_t v);

}  // namespace bp::image::elf
