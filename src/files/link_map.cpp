// Image symbol table.
#include "files/link_map.hpp"

#include "files/image_build.hpp"

namespace bp::files {

namespace el = object::elf;

namespace {

// Where the data section places its words, and the addresses the link map reserves beyond it.
constexpr uint32_t kCtorList = kDataBase, kDtorList = kDataBase + 8;
// 0x80000010, just past the last of the 16 data bytes.
constexpr uint32_t kDataEnd = kDataBase + kDataSize;
// kGp lies 0x8000 above the data base, so that signed 16-bit offsets from it reach 0x80000000 to
// 0x8000FFFF, the data section included.
constexpr uint32_t kGp = kDataBase + 0x8000, kStack = 0x80003FE0, kHeap = 0x80000100;

// The size is left at its default, as these symbols mark places and not extents.
el::Symbol global(std::string name, uint32_t value, std::string section,
                  uint8_t type = el::STT_NOTYPE) {
  el::Symbol s;
  s.name = std::move(name);
  s.value = value;
  s.bind = el::STB_GLOBAL;
  s.type = type;
  s.section = std::move(section);
  return s;
}

}  // namespace

// Module symbols come first, in link order with local and global ones mixed, followed by the fixed
// table of section bounds.
std::vector<el::Symbol> image_symbols(const image::Linked& linked) {
  std::vector<el::Symbol> syms;
  for (std::size_t i = 0; i < linked.modules.size(); ++i) {
    const image::Module& m = linked.modules[i];
    const image::Placement& p = linked.placements[i];
    for (const image::ModuleSymbol& s : m.symbols) {
      el::Symbol sym;
      sym.name = s.name;
      sym.value = p.symbol_address(s.name);
      sym.bind = s.global ? el::STB_GLOBAL : el::STB_LOCAL;
      // The function flag wins when a symbol carries both flags. Neither flag gives a plain label.
      sym.type = s.function ? el::STT_FUNC : s.object ? el::STT_OBJECT : el::STT_NOTYPE;
      // A function's size is that of its whole module; other symbols, objects included, get 0.
      sym.size = s.function ? p.size : 0;
      sym.section = ".text";
      syms.push_back(sym);
    }
  }
  // The end of the code is also where the data section's initial words are stored.
  const uint32_t text_end = linked.end();
  // Besides end marks this serves data_size, whose value is the byte count 16 and not an address.
  const std::string abs;  // no section: an absolute value
  const el::Symbol table[] = {
      global("_ftext", linked.base, ".text"),
      global("_start", linked.base, ".text", el::STT_OBJECT),
      global("start", linked.base, ".text", el::STT_OBJECT),
      global("rodata_end", text_end, ".text"),
      global("_etext", text_end, abs),
      global("data_load_start", text_end, abs),
      global("_fdata", kDataBase, ".data"),
      global("__CTOR_LIST__", kCtorList, ".data"),
      global("__CTOR_END__", kDtorList, ".data"),
      global("__DTOR_LIST__", kDtorList, ".data"),
      global("__DTOR_END__", kDataEnd, ".data"),
      global("_edata", kDataEnd, abs),
      global("_end", kDataEnd, abs),
      global("__bss_start", kDataEnd, abs),
      global("_fbss", kDataEnd, abs),
      global("data_size", kDataSize, abs),
      global("_gp", kGp, ".data"),
      global("_stack", kStack, ".data"),
      global("_heap", kHeap, abs),
  };
  syms.insert(syms.end(), std::begin(table), std::end(table));
  return syms;
}

}  // namespace bp::files
