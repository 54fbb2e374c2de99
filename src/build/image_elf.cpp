// ELF composition of the boot image.
#include "build/image_elf.hpp"

#include "build/image_build.hpp"
#include "image/elf.hpp"

namespace bp::build {

namespace el = image::elf;

namespace {

// Uses the same put32 as image.bin, so both files hold the code in the same byte order.
std::vector<uint8_t> text_bytes(const image::Linked& linked) {
  std::vector<uint8_t> b;
  b.reserve(linked.text.size() * 4);
  for (uint32_t w : linked.text) el::put32(b, w);
  return b;
}

constexpr uint32_t kSegmentAlign = 0x10000;
// A multiple of the segment alignment, as the base 0xBFC00000 is, so file offset and address agree
// modulo 0x10000.
constexpr uint32_t kTextFileOffset = 0x10000;
// EF_MIPS_NOREORDER | EF_MIPS_ABI_O32, architecture MIPS I.
constexpr uint32_t kElfFlags = 0x00001001;

}  // namespace

std::vector<uint8_t> image_elf(const image::Linked& linked) {
  el::File f;
  f.entry = linked.base;
  f.flags = kElfFlags;

  el::Section text =
      el::section(".text", el::SHT_PROGBITS, el::SHF_ALLOC | el::SHF_EXECINSTR, linked.base, 16);
  text.data = text_bytes(linked);
  text.file_offset = kTextFileOffset;
  // Rounded up below to the next 64 KiB: code of 0x5000 bytes ends at 0x15000 and puts .data at
  // 0x20000.
  const uint32_t text_end = kTextFileOffset + static_cast<uint32_t>(text.data.size());

  el::Section data =
      el::section(".data", el::SHT_PROGBITS, el::SHF_ALLOC | el::SHF_WRITE, kDataBase, 16);
  data.data.assign(kDataSize, 0);
  // Same residue as the virtual address modulo the segment alignment.
  data.file_offset = (text_end + kSegmentAlign - 1) / kSegmentAlign * kSegmentAlign;

  f.sections = {text, data};
  // The second field is the load address: .data runs at kDataBase but is stored right behind the
  // code, at linked.end().
  f.segments = {{".text", linked.base, el::PF_R | el::PF_X, kSegmentAlign},
                {".data", linked.end(), el::PF_R | el::PF_W, kSegmentAlign}};

  // Modules and placements run in parallel: index i means the same module in both.
  for (std::size_t i = 0; i < linked.modules.size(); ++i) {
    const image::Module& m = linked.modules[i];
    const image::Placement& p = linked.placements[i];
    for (const image::ModuleSymbol& s : m.symbols) {
      el::Symbol sym;
      sym.name = s.name;
      // A symbol without a label of its own stands for the start of its module.
      sym.value = p.labels.count(s.name) ? p.labels.at(s.name) : p.address;
      sym.bind = s.global ? el::STB_GLOBAL : el::STB_LOCAL;
      sym.type = s.function ? el::STT_FUNC : s.object ? el::STT_OBJECT : el::STT_NOTYPE;
      // A function's size is that of its whole module; other symbols get 0.
      sym.size = s.function ? p.size : 0;
      sym.section = ".text";
      f.symbols.push_back(sym);
    }
  }
  return el::write(f);
}

}  // namespace bp::build
