// The section headers of an ELF32 little-endian file read back from its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "object/elf_records.hpp"
#include "object/result.hpp"

namespace bp::object {

// A section header with its name resolved (empty when the names were skipped).
struct SectionHeader : elf::Shdr {
  std::string name;
};

// Whether read_sections resolves the names. A reader that finds its sections by type (the core's
// loader, by the symbol table) skips them, so a broken name table does not refuse its file.
enum class SectionNames : uint8_t { read, skip };

// Every section header, with its name unless skipped; an empty list for a file without section
// headers.
Result<std::vector<SectionHeader>> read_sections(std::span<const uint8_t> elf,
                                                 SectionNames names = SectionNames::read);

// The file bytes of the first section called `name`: empty when there is none or it occupies no
// file bytes, an error when its bytes lie outside the file.
Result<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> elf, std::string_view name);
// The same among the headers read_sections gave, for a reader that wants several sections.
Result<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> elf,
                                               const std::vector<SectionHeader>& sections,
                                               std::string_view name);

// The file bytes of the section `s` of `elf`: empty when it occupies none, nothing when they lie
// outside the file, for the caller to say which section it needed.
std::optional<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> elf,
                                                      const SectionHeader& s);

}  // namespace bp::object
