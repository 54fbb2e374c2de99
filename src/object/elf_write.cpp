// ELF32 little-endian writer.
#include "image/elf.hpp"

#include <algorithm>
#include <stdexcept>

namespace bp::image::elf {

void put16(std::vector<uint8_t>& b, uint16_t v) {
  const std::size_t at = b.size();
  b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  const std::size_t at = b.size();
  b.resize(at + 4);
  set32(b, at, v);
}
void put32s(std::vector<uint8_t>& b, const std::vector<uint32_t>& words) {
  const std::size_t at = b.size();
  b.resize(at + 4 * words.size());
  uint8_t* p = b.data() + at;
  for (const uint32_t w : words) {
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16), p[3] = static_cast<uint8_t>(w >> 24);
    p += 4;
  }
}

void set32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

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

constexpr uint32_t kEhdrSize = 52, kPhdrSize = 32, kShdrSize = 40, kSymSize = 16;

}  // namespace

std::vector<uint8_t> write(File f) {
  std::vector<Section> secs = std::move(f.sections);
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
  uint32_t locals = 1;
  // Appended before the symbols are written so that index_of sees every section.
  secs.push_back(section(".shstrtab", SHT_STRTAB));
  secs.push_back(symtab);
  secs.push_back(section(".strtab", SHT_STRTAB));
  Section& symsec = secs[secs.size() - 2];
  std::vector<uint8_t>& sd = symsec.data;
  for (const Symbol& s : syms) {
    put32(sd, strtab.add(s.name));
    put32(sd, s.value);
    put32(sd, s.size);
    sd.push_back(static_cast<uint8_t>(s.bind << 4 | s.type));
    sd.push_back(0);
    put16(sd, s.section.empty() ? SHN_ABS : index_of(s.section));
    if (s.bind == STB_LOCAL) ++locals;
  }
  symsec.info = locals;
  secs.back().data = strtab.bytes;
  StrTab shstr;
  std::vector<uint32_t> name_off;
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
      if (s.file_offset < at) throw std::logic_error("elf: section " + s.name + " overlaps");
      at = s.file_offset;
    } else {
      const uint32_t a = std::max<uint32_t>(s.align, 1);
      at = (at + a - 1) / a * a;
    }
    out.resize(at, 0);
    offset[i] = at;
    if (s.type != SHT_NOBITS) out.insert(out.end(), s.data.begin(), s.data.end());
  }
  const uint32_t shoff = (static_cast<uint32_t>(out.size()) + 3) & ~3u;
  out.resize(shoff, 0);
  std::vector<uint8_t> sh(kShdrSize, 0);
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const Section& s = secs[i];
    put32(sh, name_off[i]);
    put32(sh, s.type);
    put32(sh, s.flags);
    put32(sh, s.addr);
    put32(sh, offset[i]);
    put32(sh, static_cast<uint32_t>(s.data.size()));
    put32(sh, s.link.empty() ? 0 : index_of(s.link));
    put32(sh, s.info);
    put32(sh, s.align);
    put32(sh, s.entsize);
  }
  out.insert(out.end(), sh.begin(), sh.end());

  // ELF header.
  const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1 /*32-bit*/, 1 /*LE*/, 1 /*version*/};
  std::copy(ident, ident + 16, out.begin());
  std::vector<uint8_t> h;
  put16(h, ET_EXEC);
  put16(h, EM_MIPS);
  put32(h, 1);
  put32(h, f.entry);
  put32(h, f.segments.empty() ? 0 : kEhdrSize);
  put32(h, shoff);
  put32(h, f.flags);
  put16(h, kEhdrSize);
  put16(h, kPhdrSize);
  put16(h, static_cast<uint16_t>(f.segments.size()));
  put16(h, kShdrSize);
  put16(h, static_cast<uint16_t>(secs.size() + 1));
  put16(h, index_of(".shstrtab"));
  std::copy(h.begin(), h.end(), out.begin() + 16);

  // Program headers.
  std::size_t ph = kEhdrSize;
  for (const Segment& seg : f.segments) {
    const uint16_t si = index_of(seg.section);
    const Section& s = secs[si - 1];
    const uint32_t size = static_cast<uint32_t>(s.data.size());
    const uint32_t vals[8] = {
        PT_LOAD, offset[si - 1], s.addr,   seg.paddr, s.type == SHT_NOBITS ? 0 : size,
        size,    seg.flags,      seg.align};
    for (int k = 0; k < 8; ++k) set32(out, ph + 4 * k, vals[k]);
    ph += kPhdrSize;
  }
  return out;
}

}  // namespace bp::image::elf
