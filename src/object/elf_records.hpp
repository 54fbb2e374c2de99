// The records of an ELF32 little-endian file, one definition for both directions: the writer
// puts them, the readers take them from a bounds-checked cursor, field by field in file order.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "object/bytes.hpp"

namespace bp::object::elf {

// Constants of the ELF and MIPS ABI that the image uses or a reader checks.
inline constexpr uint32_t ELF_MAGIC = 0x464C457Fu;  // "\x7fELF" read little-endian
inline constexpr uint8_t ELFCLASS32 = 1, ELFDATA2LSB = 1, EV_CURRENT = 1;
inline constexpr uint16_t ET_EXEC = 2;
inline constexpr uint16_t EM_MIPS = 8;
inline constexpr uint32_t SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3, SHT_NOTE = 7,
                          SHT_NOBITS = 8;
inline constexpr uint32_t SHT_MIPS_REGINFO = 0x70000006, SHT_MIPS_DWARF = 0x7000001E;
inline constexpr uint32_t SHF_WRITE = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;
inline constexpr uint32_t PT_LOAD = 1;
inline constexpr uint32_t PF_X = 1, PF_W = 2, PF_R = 4;
inline constexpr uint8_t STB_LOCAL = 0, STB_GLOBAL = 1;
inline constexpr uint8_t STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3,
                         STT_FILE = 4;
inline constexpr uint16_t SHN_UNDEF = 0, SHN_ABS = 0xFFF1, SHN_XINDEX = 0xFFFF;

// The file header. `ident` is the whole identification: magic, class, data, version, padding.
struct Ehdr {
  static constexpr uint16_t kSize = 52;
  std::array<uint8_t, 16> ident{0x7F, 'E', 'L', 'F', ELFCLASS32, ELFDATA2LSB, EV_CURRENT};
  uint16_t type = 0, machine = 0;
  uint32_t version = 0, entry = 0, phoff = 0, shoff = 0, flags = 0;
  uint16_t ehsize = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0, shstrndx = 0;

  bool has_magic() const {
    return (ident[0] | ident[1] << 8 | ident[2] << 16 | uint32_t{ident[3]} << 24) == ELF_MAGIC;
  }

  void put(std::vector<uint8_t>& b) const {
    b.insert(b.end(), ident.begin(), ident.end());
    put16(b, type), put16(b, machine);
    put32(b, version), put32(b, entry), put32(b, phoff), put32(b, shoff), put32(b, flags);
    put16(b, ehsize), put16(b, phentsize), put16(b, phnum);
    put16(b, shentsize), put16(b, shnum), put16(b, shstrndx);
  }
  static Ehdr read(ByteCursor& c) {
    Ehdr h;
    for (uint8_t& i : h.ident) i = c.u8();
    h.type = c.u16(), h.machine = c.u16();
    h.version = c.u32(), h.entry = c.u32(), h.phoff = c.u32(), h.shoff = c.u32();
    h.flags = c.u32();
    h.ehsize = c.u16(), h.phentsize = c.u16(), h.phnum = c.u16();
    h.shentsize = c.u16(), h.shnum = c.u16(), h.shstrndx = c.u16();
    return h;
  }
};

// A program header.
struct Phdr {
  static constexpr uint16_t kSize = 32;
  uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0, align = 0;

  void put(std::vector<uint8_t>& b) const {
    for (const uint32_t v : {type, offset, vaddr, paddr, filesz, memsz, flags, align}) put32(b, v);
  }
  static Phdr read(ByteCursor& c) {
    Phdr p;
    for (uint32_t* v :
         {&p.type, &p.offset, &p.vaddr, &p.paddr, &p.filesz, &p.memsz, &p.flags, &p.align})
      *v = c.u32();
    return p;
  }
};

// A section header, its name given as an offset into the section name table.
struct Shdr {
  static constexpr uint16_t kSize = 40;
  uint32_t name_offset = 0, type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0,
           align = 0, entsize = 0;

  void put(std::vector<uint8_t>& b) const {
    for (const uint32_t v :
         {name_offset, type, flags, addr, offset, size, link, info, align, entsize})
      put32(b, v);
  }
  static Shdr read(ByteCursor& c) {
    Shdr s;
    for (uint32_t* v : {&s.name_offset, &s.type, &s.flags, &s.addr, &s.offset, &s.size, &s.link,
                        &s.info, &s.align, &s.entsize})
      *v = c.u32();
    return s;
  }
};

// A symbol table entry, its name given as an offset into the linked string table.
struct Sym {
  static constexpr uint16_t kSize = 16;
  uint32_t name_offset = 0, value = 0, size = 0;
  uint8_t info = 0, other = 0;
  uint16_t shndx = 0;

  uint8_t bind() const { return info >> 4; }
  uint8_t type() const { return info & 15; }

  void put(std::vector<uint8_t>& b) const {
    put32(b, name_offset), put32(b, value), put32(b, size);
    b.push_back(info), b.push_back(other);
    put16(b, shndx);
  }
  static Sym read(ByteCursor& c) {
    Sym s;
    s.name_offset = c.u32(), s.value = c.u32(), s.size = c.u32();
    s.info = c.u8(), s.other = c.u8();
    s.shndx = c.u16();
    return s;
  }
};

// The header of one note in a note section; the owner's name (namesz bytes with its NUL) and the
// description (descsz bytes) follow, each padded to a multiple of four bytes.
struct Nhdr {
  static constexpr uint16_t kSize = 12;
  uint32_t namesz = 0, descsz = 0, type = 0;

  void put(std::vector<uint8_t>& b) const { put32(b, namesz), put32(b, descsz), put32(b, type); }
  static Nhdr read(ByteCursor& c) {
    Nhdr n;
    n.namesz = c.u32(), n.descsz = c.u32(), n.type = c.u32();
    return n;
  }
};

}  // namespace bp::object::elf
