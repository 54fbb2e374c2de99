// The build note, both ways.
#include "object/build_note.hpp"

#include <string>

#include "object/elf_records.hpp"
#include "object/elf_sections.hpp"

namespace bp::object {

namespace {

// Turns build options into one ELF note and back. The header holds the unpadded lengths while the
// owner and the flag text are each filled to a multiple of four bytes, so writer and reader must
// both round through padded(). Reading walks the note sections in order and parses the first note
// whose type and owner match.
constexpr uint64_t padded(uint64_t n) { return (n + 3) / 4 * 4; }

void put_padded(std::vector<uint8_t>& b, std::string_view s, std::size_t size) {
  b.insert(b.end(), s.begin(), s.end());
  // `size` may exceed the text: the nine-letter owner has namesz 10, padded to 12, so three zeros
  // follow, the first being its counted NUL.
  b.resize(b.size() + padded(size) - s.size(), 0);
}

}  // namespace

std::vector<uint8_t> build_note(const BuildOptions& o) {
  const std::string desc = build_flags(o);
  std::vector<uint8_t> b;
  elf::Nhdr h;
  h.namesz = static_cast<uint32_t>(kBuildNoteOwner.size() + 1);
  h.descsz = static_cast<uint32_t>(desc.size());
  h.type = kBuildNoteType;
  h.put(b);
  put_padded(b, kBuildNoteOwner, h.namesz);
  put_padded(b, desc, h.descsz);
  return b;
}

Result<BuildOptions> read_build_note(std::span<const uint8_t> file) {
  // As for the symbols: a header that counts no sections has none, extended numbering aside.
  ByteCursor e(file);
  if (elf::Ehdr::read(e).shnum == 0) return BuildOptions{};
  auto sections = read_sections(file, SectionNames::skip);
  if (!sections) return Error{sections.error()};
  for (const SectionHeader& s : sections.value()) {
    if (s.type != elf::SHT_NOTE) continue;
    const auto bytes = section_bytes(file, s);
    if (!bytes) return Error{"note section past the end of file"};
    for (ByteCursor c(*bytes); !c.at_end();) {
      const elf::Nhdr h = elf::Nhdr::read(c);
      const auto name = c.bytes(padded(h.namesz));
      const auto desc = c.bytes(padded(h.descsz));
      // A failed read of the name leaves the cursor failed, so this one test covers both.
      if (!desc) return Error{"note runs past the end of its section"};
      const std::string_view owner(reinterpret_cast<const char*>(name->data()), h.namesz);
      // namesz counts the terminating NUL, so the owner compared must carry it too.
      if (h.type != kBuildNoteType || owner != std::string(kBuildNoteOwner) + '\0') continue;
      auto o = parse_build_flags({reinterpret_cast<const char*>(desc->data()), h.descsz});
      if (!o) return Error{"build note: " + o.error()};
      return o;
    }
  }
  return BuildOptions{};
}

}  // namespace bp::object
