// ELF32 little-endian writer.
#include "object/elf_write.hpp"

#include <algorithm>
#include <stdexcept>

namespace bp::object::elf {

namespace {

// Builds a complete ELF32 image in memory from a File description. write first appends the
// generated symbol and string tables, then places each section's data, adds the section header
// table behind it, and last fills the space kept at the front with the ELF and program headers.
// Sections refer to each other by name until index_of turns the names into header numbers. StrTab
// gathers the names, its leading zero byte making offset 0 the empty name.
struct StrTab {
  std::vector<uint8_t> bytes{0};
  uint32_t add(const std::string& s) {
    if (s.empty()) return 0;
    const uint32_t at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return at;
  }
};

constexpr uint32_t kEhdrSize = Ehdr::kSize, kPhdrSize = Phdr::kSize, kShdrSize = Shdr::kSize,
                   kSymSize = Sym::kSize;

}  // namespace

std::vector<uint8_t> write(File f) {
  std::vector<Section> secs = std::move(f.sections);
  // Numbers start at 1 because header 0 is the null section. The first of several equal names
  // wins, and an unknown name throws.
  auto index_of = [&](const std::string& name) -> uint16_t {
    for (std::size_t i = 0; i < secs.size(); ++i)
      if (secs[i].name == name) return static_cast<uint16_t>(i + 1);
    throw std::logic_error("elf: no section " + name);
  };

  // Symbol table: the null symbol, then locals, then globals.
  StrTab strtab;
  Section symtab = section(".symtab", SHT_SYMTAB);
  symtab.align = 4;
  symtab.entsize = kSymSize;
  symtab.link = ".strtab";
  std::vector<Symbol> syms = std::move(f.symbols);
  std::stable_partition(syms.begin(), syms.end(),
                        [](const Symbol& s) { return s.bind == STB_LOCAL; });
  symtab.data.assign(kSymSize, 0);
  // Counts the null symbol too, so it ends as the index of the first non-local symbol: two locals
  // give 3.
  uint32_t locals = 1;
  // Appended before the symbols are written so that index_of sees every section.
  secs.push_back(section(".shstrtab", SHT_STRTAB));
  secs.push_back(symtab);
  secs.push_back(section(".strtab", SHT_STRTAB));
  // Taken after the last push_back, since a growing vector would leave this reference dangling.
  Section& symsec = secs[secs.size() - 2];
  std::vector<uint8_t>& sd = symsec.data;
  for (const Symbol& s : syms) {
    Sym e;
    e.name_offset = strtab.add(s.name), e.value = s.value, e.size = s.size;
    e.info = static_cast<uint8_t>(s.bind << 4 | s.type);
    e.shndx = s.section.empty() ? SHN_ABS : index_of(s.section);
    e.put(sd);
    if (s.bind == STB_LOCAL) ++locals;
  }
  symsec.info = locals;
  secs.back().data = strtab.bytes;
  StrTab shstr;
  std::vector<uint32_t> name_off;
  // Offsets are kept in section order, so name_off[i] belongs to secs[i] when the headers are
  // written.
  for (const Section& s : secs) name_off.push_back(shstr.add(s.name));
  secs[secs.size() - 3].data = shstr.bytes;

  // File layout: header, program headers, then sections; loaded ones at their fixed offsets.
  std::vector<uint8_t> out(kEhdrSize + kPhdrSize * f.segments.size(), 0);
  std::size_t room = out.size() + kShdrSize * (secs.size() + 1);
  for (const Section& s : secs)
    room = std::max<std::size_t>(room, s.file_offset) + s.data.size() + s.align;
  out.reserve(room);
  std::vector<uint32_t> offset(secs.size(), 0);
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const Section& s = secs[i];
    uint32_t at = static_cast<uint32_t>(out.size());
    if (s.file_offset != 0) {
      // Fixed offsets must not fall below what is already written, so such sections have to come
      // in ascending file order.
      if (s.file_offset < at) throw std::logic_error("elf: section " + s.name + " overlaps");
      at = s.file_offset;
    } else {
      const uint32_t a = std::max<uint32_t>(s.align, 1);
      // Rounds up to a multiple of the alignment: 0x55 with 16 becomes 0x60. The minimum of 1
      // avoids dividing by zero.
      at = (at + a - 1) / a * a;
    }
    out.resize(at, 0);
    offset[i] = at;
    // A NOBITS section gets an offset but adds no bytes; its data only supplies the size for the
    // headers.
    if (s.type != SHT_NOBITS) out.insert(out.end(), s.data.begin(), s.data.end());
  }
  const uint32_t shoff = (static_cast<uint32_t>(out.size()) + 3) & ~3u;
  out.resize(shoff, 0);
  // Starts with one zeroed entry, the null section header.
  std::vector<uint8_t> sh(kShdrSize, 0);
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const Section& s = secs[i];
    Shdr h;
    h.name_offset = name_off[i], h.type = s.type, h.flags = s.flags, h.addr = s.addr;
    h.offset = offset[i], h.size = static_cast<uint32_t>(s.data.size());
    h.link = s.link.empty() ? 0 : index_of(s.link);
    h.info = s.info, h.align = s.align, h.entsize = s.entsize;
    h.put(sh);
  }
  out.insert(out.end(), sh.begin(), sh.end());

  // ELF header.
  Ehdr e;
  e.type = ET_EXEC, e.machine = EM_MIPS, e.version = EV_CURRENT;
  e.entry = f.entry, e.phoff = f.segments.empty() ? 0 : kEhdrSize, e.shoff = shoff;
  e.flags = f.flags;
  e.ehsize = kEhdrSize, e.phentsize = kPhdrSize, e.phnum = static_cast<uint16_t>(f.segments.size());
  e.shentsize = kShdrSize, e.shnum = static_cast<uint16_t>(secs.size() + 1);
  e.shstrndx = index_of(".shstrtab");
  std::vector<uint8_t> h;
  h.reserve(kEhdrSize + kPhdrSize * f.segments.size());
  e.put(h);

  // Program headers.
  for (const Segment& seg : f.segments) {
    const uint16_t si = index_of(seg.section);
    const Section& s = secs[si - 1];
    const uint32_t size = static_cast<uint32_t>(s.data.size());
    Phdr p;
    p.type = PT_LOAD, p.offset = offset[si - 1], p.vaddr = s.addr, p.paddr = seg.paddr;
    p.filesz = s.type == SHT_NOBITS ? 0 : size, p.memsz = size;
    p.flags = seg.flags, p.align = seg.align;
    p.put(h);
  }
  // The headers fill exactly the zeroed space reserved at the start, so no section data is
  // overwritten.
  std::copy(h.begin(), h.end(), out.begin());
  return out;
}

}  // namespace bp::object::elf
