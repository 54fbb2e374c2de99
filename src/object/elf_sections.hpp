// The section headers of an ELF32 little-endian file read back from its bytes, and the
// bounds-checked cursor that every reader of the file's own records (the ELF header, program and
// section headers, symbol tables, DWARF) uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace bp::core {

// Little-endian reads that never leave their bytes: a read past the end yields 0 and marks the
// cursor failed, so that a reader checks once per record instead of once per field.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, uint64_t at = 0)
      : b_(bytes), at_(at), ok_(at <= bytes.size()) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  uint64_t uleb();
  int64_t sleb();
  std::string_view cstr();  // up to its NUL, which is skipped; a missing NUL fails
  void skip(uint64_t n);
  // The next `n` bytes; this cursor moves past them. Nothing when fewer remain, and the cursor
  // fails.
  std::optional<std::span<const uint8_t>> bytes(uint64_t n);
  // A cursor over the next `n` bytes; this one moves past them.
  ByteCursor sub(uint64_t n);

  bool ok() const { return ok_; }
  bool at_end() const { return !ok_ || at_ >= b_.size(); }
  uint64_t pos() const { return at_; }
  uint64_t remaining() const { return ok_ ? b_.size() - at_ : 0; }

 private:
  uint64_t take(unsigned n);

  std::span<const uint8_t> b_;
  uint64_t at_ = 0;
  bool ok_ = true;
};

struct SectionHeader {
  std::string name;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t align = 0;
  uint32_t entsize = 0;
};

inline constexpr uint32_t kShtSymtab = 2, kShtStrtab = 3, kShtNobits = 8;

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

}  // namespace bp::core
