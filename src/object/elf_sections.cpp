// Section headers of an ELF32 file. Counts, offsets and sizes are checked in 64-bit arithmetic
// before use, extended section numbering included, so a hostile file yields a reason.
#include "object/elf_sections.hpp"

#include <algorithm>

namespace bp::object {

namespace {

// Parses the section header table of an ELF32 file held in memory and finds a section's bytes
// through it. read_sections checks the identification bytes, then that the table fits, and only
// then reads the headers and resolves their names. The section_bytes overloads narrow from whole
// file to header list to single header, where the bounds check is made. The spans they return view
// the caller's file bytes, which must outlive them.
SectionHeader header_at(std::span<const uint8_t> f, uint64_t at) {
  ByteCursor c(f, at);
  SectionHeader h;
  static_cast<elf::Shdr&>(h) = elf::Shdr::read(c);
  return h;
}

}  // namespace

Result<std::vector<SectionHeader>> read_sections(std::span<const uint8_t> f, SectionNames names) {
  ByteCursor e(f);
  const elf::Ehdr eh = elf::Ehdr::read(e);
  // A cut header reads as zeros from the cut on, so each check sees what the file has.
  if (!eh.has_magic()) return Error{"not an ELF file"};
  if (eh.ident[4] != elf::ELFCLASS32) return Error{"not a 32-bit ELF file"};
  if (eh.ident[5] != elf::ELFDATA2LSB) return Error{"not a little-endian ELF file"};
  const uint32_t shoff = eh.shoff;
  const uint16_t shentsize = eh.shentsize;
  uint64_t shnum = eh.shnum;
  uint32_t shstrndx = eh.shstrndx;
  if (!e.ok()) return Error{"truncated ELF header"};
  if (shoff == 0) return std::vector<SectionHeader>{};
  if (shentsize < elf::Shdr::kSize) return Error{"section header entries too small"};
  // The null header may hold the real count, so one entry has to fit before it is read; the whole
  // table is checked afterwards.
  if (!ByteCursor(f, shoff).bytes(elf::Shdr::kSize))
    return Error{"section headers past the end of file"};
  // Extended numbering keeps the real count and string-table index in the null section.
  const SectionHeader null = header_at(f, shoff);
  if (shnum == 0) shnum = null.size;
  if (shstrndx == elf::SHN_XINDEX) shstrndx = null.link;
  // A 32-bit count times a 16-bit entry size stays below 2^48, so the product cannot wrap. Passing
  // here also bounds the loop below by the file's size.
  if (!ByteCursor(f, shoff).bytes(shnum * shentsize))
    return Error{"section headers past the end of file"};

  std::vector<SectionHeader> out;
  std::vector<uint32_t> name_at;
  for (uint64_t i = 0; i < shnum; ++i) {
    out.push_back(header_at(f, shoff + i * shentsize));
    name_at.push_back(out.back().name_offset);
  }
  // Index 0 means there is no name table, so the names stay empty.
  if (names == SectionNames::skip || shstrndx == 0) return out;
  if (shstrndx >= shnum) return Error{"section name table index out of range"};
  const SectionHeader& strtab = out[shstrndx];
  const auto strings = ByteCursor(f, strtab.offset).bytes(strtab.size);
  if (!strings) return Error{"section name table past the end of file"};
  for (size_t i = 0; i < out.size(); ++i) {
    ByteCursor n(*strings, name_at[i]);
    const std::string_view name = n.cstr();
    if (!n.ok()) return Error{"section name outside the section name table"};
    out[i].name = name;
  }
  return out;
}

Result<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> f, std::string_view name) {
  auto sections = read_sections(f);
  if (!sections) return Error{sections.error()};
  return section_bytes(f, sections.value(), name);
}

Result<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> f,
                                               const std::vector<SectionHeader>& sections,
                                               std::string_view name) {
  for (const SectionHeader& s : sections) {
    if (s.name != name) continue;
    if (auto bytes = section_bytes(f, s)) return *bytes;
    return Error{"section " + std::string(name) + " lies past the end of file"};
  }
  // A missing section gives the same empty span as one without file bytes.
  return std::span<const uint8_t>{};
}

std::optional<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> f,
                                                      const SectionHeader& s) {
  // Such a section has a size but no bytes in the file, so a range check could refuse a valid
  // file.
  if (s.type == elf::SHT_NOBITS) return std::span<const uint8_t>{};
  return ByteCursor(f, s.offset).bytes(s.size);
}

}  // namespace bp::object
