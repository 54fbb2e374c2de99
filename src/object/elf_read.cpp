// ELF32 reader of the reference core. Every field is read through ByteCursor, and every offset and
// size is checked in 64-bit arithmetic before it is used, so a truncated or hostile file yields a
// reason, never a read past its end.
#include "core/elf_load.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/elf_sections.hpp"
#include "core/memory_map.hpp"

namespace bp::core {

namespace {

constexpr uint16_t kExec = 2, kMips = 8;
constexpr uint32_t kLoad = 1;
constexpr uint32_t kMagic = 0x464C457Fu;
constexpr uint32_t kPhdrSize = 32, kSymSize = 16;

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08x", v);
  return b;
}

// The fields of the ELF header that the loader looks at.
struct Header {
  uint8_t elf_class = 0, data = 0, ident_version = 0;
  uint16_t type = 0, machine = 0;
  uint32_t version = 0, entry = 0, phoff = 0;
  uint16_t phentsize = 0, phnum = 0, shnum = 0;
};

// The header of a file that starts with the ELF magic, or nothing when the file is too short for
// a whole header.
std::optional<Header> read_header(ByteCursor c) {
  Header h;
  h.elf_class = c.u8(), h.data = c.u8(), h.ident_version = c.u8();
  c.skip(9);  // the rest of the identification
  h.type = c.u16(), h.machine = c.u16();
  h.version = c.u32(), h.entry = c.u32(), h.phoff = c.u32();
  c.skip(10);  // section header offset, flags, header size
  h.phentsize = c.u16(), h.phnum = c.u16();
  c.skip(2);  // section header entry size
  h.shnum = c.u16();
  c.skip(2);  // section name table index
  if (!c.ok()) return std::nullopt;
  return h;
}

Error fail(std::string reason) { return Error{std::move(reason)}; }

// Places a segment on the board, or says why it cannot be.
std::optional<std::string> place(Segment& s) {
  const uint64_t vend = uint64_t{s.vaddr} + s.memsz;
  if (!map::unmapped(s.vaddr) || vend > uint64_t{map::kKseg0} + map::kUnmappedSpan)
    return "segment at " + hex(s.vaddr) + " is not in kseg0/kseg1";
  const uint32_t phys = map::physical(s.vaddr);
  const uint32_t load = map::unmapped(s.paddr) ? map::physical(s.paddr) : s.paddr;
  auto fits = [&](uint32_t start, uint32_t base, uint32_t bytes) {
    return start >= base && uint64_t{start} - base + s.memsz <= bytes;
  };
  if (map::in_boot(phys)) {
    if (!fits(phys, map::kBootPhysical, map::kBootMax))
      return "segment at " + hex(s.vaddr) + " runs past the end of boot memory";
    s.region = Region::boot, s.offset = phys - map::kBootPhysical;
    return std::nullopt;
  }
  if (map::in_ram(phys)) {
    if (map::in_boot(load)) {
      if (!fits(load, map::kBootPhysical, map::kBootMax))
        return "segment loaded at " + hex(s.paddr) + " runs past the end of boot memory";
      s.region = Region::boot, s.offset = load - map::kBootPhysical;
      return std::nullopt;
    }
    if (!fits(phys, 0, map::kRamBytes))
      return "segment at " + hex(s.vaddr) + " runs past the end of RAM";
    s.region = Region::ram, s.offset = phys;
    return std::nullopt;
  }
  return "segment at " + hex(s.vaddr) + " is neither in boot memory nor in RAM";
}

std::optional<std::string> read_segments(std::span<const uint8_t> file, const Header& h,
                                         Image& img) {
  if (h.phnum == 0) return "no loadable segment";
  if (h.phentsize < kPhdrSize) return "program header entries too small";
  ByteCursor table = ByteCursor(file, h.phoff).sub(uint64_t{h.phentsize} * h.phnum);
  if (!table.ok()) return "program headers past the end of file";
  for (uint64_t i = 0; i < h.phnum; ++i) {
    ByteCursor p = table.sub(h.phentsize);
    if (p.u32() != kLoad) continue;
    Segment s;
    const uint32_t offset = p.u32();
    s.vaddr = p.u32(), s.paddr = p.u32();
    const uint32_t filesz = p.u32();
    s.memsz = p.u32(), s.flags = p.u32();
    if (s.memsz == 0) continue;
    if (filesz > s.memsz) return "segment at " + hex(s.vaddr) + " has more file bytes than memory";
    const auto bytes = ByteCursor(file, offset).bytes(filesz);
    if (!bytes) return "segment at " + hex(s.vaddr) + " lies past the end of file";
    if (auto why = place(s)) return why;
    s.bytes.assign(bytes->begin(), bytes->end());
    img.segments.push_back(std::move(s));
  }
  if (img.segments.empty()) return "no loadable segment";

  std::vector<const Segment*> order;
  for (const Segment& s : img.segments) order.push_back(&s);
  std::sort(order.begin(), order.end(), [](const Segment* x, const Segment* y) {
    return std::pair(x->region, x->offset) < std::pair(y->region, y->offset);
  });
  for (size_t i = 1; i < order.size(); ++i) {
    const Segment &p = *order[i - 1], &q = *order[i];
    if (p.region == q.region && uint64_t{p.offset} + p.memsz > q.offset)
      return "segments at " + hex(p.vaddr) + " and " + hex(q.vaddr) + " overlap";
  }
  uint64_t boot_end = 0;
  for (const Segment& s : img.segments)
    if (s.region == Region::boot) boot_end = std::max(boot_end, uint64_t{s.offset} + s.memsz);
  const uint64_t g = map::kBootGranule;
  img.boot_bytes = static_cast<uint32_t>(std::max<uint64_t>(g, (boot_end + g - 1) / g * g));
  return std::nullopt;
}

// Every symbol of every symbol table, found by type; a file without section headers has none.
std::optional<std::string> read_symbols(std::span<const uint8_t> file, const Header& h,
                                        Image& img) {
  // An ELF header that counts no sections means no symbols, whatever the null section holds: the
  // core does not follow extended section numbering, which no image of the board needs, so such a
  // file loads without symbols rather than being refused for its null section.
  if (h.shnum == 0) return std::nullopt;
  auto sections = read_sections(file, SectionNames::skip);
  if (!sections) return sections.error();
  const std::vector<SectionHeader>& sh = sections.value();
  for (const SectionHeader& table : sh) {
    if (table.type != kShtSymtab) continue;
    const uint32_t entsize = table.entsize == 0 ? kSymSize : table.entsize;
    if (entsize < kSymSize) return "symbol table entries too small";
    const auto entries = section_bytes(file, table);
    if (!entries) return "symbol table past the end of file";
    if (table.link >= sh.size() || sh[table.link].type != kShtStrtab)
      return "symbol table without a string table";
    const auto strings = section_bytes(file, sh[table.link]);
    if (!strings) return "string table past the end of file";
    // The first entry is the null symbol; an entry too short for its fields ends the table.
    for (ByteCursor c(*entries, entsize); c.remaining() >= kSymSize; c.skip(entsize)) {
      ByteCursor e = c;
      ByteCursor name(*strings, e.u32());
      Symbol s;
      s.name = name.cstr();
      if (!name.ok()) return "symbol name outside the string table";
      s.value = e.u32(), s.size = e.u32();
      const uint8_t info = e.u8();
      s.type = info & 15, s.bind = info >> 4;
      img.symbols.push_back(std::move(s));
    }
  }
  return std::nullopt;
}

}  // namespace

const Symbol* Image::find(std::string_view name) const {
  for (const Symbol& s : symbols)
    if (s.name == name) return &s;
  return nullptr;
}

Result<Image> load_elf(std::span<const uint8_t> file) {
  ByteCursor c(file);
  if (c.u32() != kMagic) return fail("not an ELF file");
  const std::optional<Header> header = read_header(c);
  if (!header) return fail("truncated ELF header");
  const Header& h = *header;
  if (h.elf_class != 1) return fail("not a 32-bit ELF file");
  if (h.data != 1) return fail("not a little-endian ELF file");
  if (h.ident_version != 1 || h.version != 1) return fail("unknown ELF version");
  if (h.type != kExec) return fail("not an executable ELF file");
  if (h.machine != kMips) {
    std::string why = "not a MIPS ELF file (machine ";
    why += std::to_string(h.machine);
    why += ")";
    return fail(why);
  }
  Image img;
  img.entry = h.entry;
  if (auto why = read_segments(file, h, img)) return fail(*why);
  if (auto why = read_symbols(file, h, img)) return fail(*why);
  return img;
}

}  // namespace bp::core
