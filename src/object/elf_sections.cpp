// Section headers of an ELF32 file. Counts, offsets and sizes are checked in 64-bit arithmetic
// before use, extended section numbering included, so a hostile file yields a reason.
#include "core/elf_sections.hpp"

#include <algorithm>

namespace bp::core {

std::optional<std::span<const uint8_t>> ByteCursor::bytes(uint64_t n) {
  if (!ok_ || n > b_.size() - at_) {
    ok_ = false;
    return std::nullopt;
  }
  const auto s = b_.subspan(at_, n);
  at_ += n;
  return s;
}

uint64_t ByteCursor::take(unsigned n) {
  uint64_t v = 0;
  if (const auto s = bytes(n))
    for (size_t i = 0; i < n; ++i) v |= uint64_t{(*s)[i]} << (8 * i);
  return v;
}

uint64_t ByteCursor::uleb() {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = u8();
    if (!ok_) return 0;
    // Bits beyond 64 are dropped: no field of a line program needs them.
    if (shift < 64) v |= uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return v;
  }
}

int64_t ByteCursor::sleb() {
  uint64_t v = 0;
  unsigned shift = 0;
  uint8_t byte = 0;
  do {
    byte = u8();
    if (!ok_) return 0;
    if (shift < 64) v |= uint64_t{byte & 0x7Fu} << shift;
    shift += 7;
  } while (byte & 0x80);
  if (shift < 64 && (byte & 0x40)) v |= ~uint64_t{0} << shift;
  return static_cast<int64_t>(v);
}

std::string_view ByteCursor::cstr() {
  if (!ok_) return {};
  const auto rest = b_.subspan(at_);
  const auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
  if (nul == rest.end()) {
    ok_ = false;
    return {};
  }
  const auto n = static_cast<uint64_t>(nul - rest.begin());
  const std::string_view s(reinterpret_cast<const char*>(rest.data()), n);
  at_ += n + 1;
  return s;
}

void ByteCursor::skip(uint64_t n) { bytes(n); }

ByteCursor ByteCursor::sub(uint64_t n) {
  const auto s = bytes(n);
  return s ? ByteCursor(*s) : ByteCursor({}, 1);
}

namespace {

constexpr uint32_t kShdrSize = 40;
constexpr uint16_t kXindex = 0xFFFF;

SectionHeader header_at(std::span<const uint8_t> f, uint64_t at) {
  ByteCursor c(f, at);
  SectionHeader h;
  c.u32();  // name, resolved once the string table is known
  h.type = c.u32(), h.flags = c.u32(), h.addr = c.u32(), h.offset = c.u32(), h.size = c.u32();
  h.link = c.u32(), h.info = c.u32(), h.align = c.u32(), h.entsize = c.u32();
  return h;
}

}  // namespace

Result<std::vector<SectionHeader>> read_sections(std::span<const uint8_t> f, SectionNames names) {
  ByteCursor e(f);
  if (e.u32() != 0x464C457Fu) return Error{"not an ELF file"};
  if (e.u8() != 1) return Error{"not a 32-bit ELF file"};
  if (e.u8() != 1) return Error{"not a little-endian ELF file"};
  e = ByteCursor(f, 32);
  const uint32_t shoff = e.u32();
  e.skip(10);  // flags, header size, program header entry size and count
  const uint16_t shentsize = e.u16();
  uint64_t shnum = e.u16();
  uint32_t shstrndx = e.u16();
  if (!e.ok()) return Error{"truncated ELF header"};
  if (shoff == 0) return std::vector<SectionHeader>{};
  if (shentsize < kShdrSize) return Error{"section header entries too small"};
  if (!ByteCursor(f, shoff).bytes(kShdrSize)) return Error{"section headers past the end of file"};
  // Extended numbering keeps the real count and string-table index in the null section.
  const SectionHeader null = header_at(f, shoff);
  if (shnum == 0) shnum = null.size;
  if (shstrndx == kXindex) shstrndx = null.link;
  if (!ByteCursor(f, shoff).bytes(shnum * shentsize))
    return Error{"section headers past the end of file"};

  std::vector<SectionHeader> out;
  std::vector<uint32_t> name_at;
  for (uint64_t i = 0; i < shnum; ++i) {
    out.push_back(header_at(f, shoff + i * shentsize));
    name_at.push_back(ByteCursor(f, shoff + i * shentsize).u32());
  }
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
  return std::span<const uint8_t>{};
}

std::optional<std::span<const uint8_t>> section_bytes(std::span<const uint8_t> f,
                                                      const SectionHeader& s) {
  if (s.type == kShtNobits) return std::span<const uint8_t>{};
  return ByteCursor(f, s.offset).bytes(s.size);
}

}  // namespace bp::core
