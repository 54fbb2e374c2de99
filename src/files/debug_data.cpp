// Debugging data of the image.
#include "files/debug_data.hpp"

#include "files/sources.hpp"
#include "isa/isa.hpp"
#include "object/elf_write.hpp"

namespace bp::files {

namespace {

// The source line that defines a module symbol: its label's, or the first line for a symbol
// without a label of its own.
uint32_t symbol_line(const image::Module& m, const std::string& name) {
  for (std::size_t j = 0; j < m.lines.size(); ++j)
    for (const image::Label& lab : m.lines[j].labels)
      if (lab.name == name) return static_cast<uint32_t>(image::kFirstSourceLine + j);
  return image::kFirstSourceLine;
}

}  // namespace

std::vector<object::dwarf::Unit> debug_units(const image::Linked& linked) {
  std::vector<object::dwarf::Unit> units;
  for (std::size_t i = 0; i < linked.modules.size(); ++i) {
    const image::Module& m = linked.modules[i];
    const image::Placement& p = linked.placements[i];
    object::dwarf::Unit u{source_path(m), p.address, p.address + p.size, {}, {}};
    for (std::size_t j = 0; j < m.lines.size(); ++j)
      if (!m.lines[j].instrs.empty())
        u.rows.push_back({p.line_address[j], static_cast<uint32_t>(image::kFirstSourceLine + j)});
    // A function symbol runs to the module's end, as its `.size` in the source says.
    for (const image::ModuleSymbol& s : m.symbols)
      if (s.function)
        u.subprograms.push_back({s.name, p.symbol_address(s.name), p.address + p.size,
                                 symbol_line(m, s.name), s.global});
    units.push_back(std::move(u));
  }
  return units;
}

object::dwarf::Sections debug_sections(const image::Linked& linked) {
  return object::dwarf::build(debug_units(linked),
                              {kProducer, kCompDir, object::dwarf::DW_LANG_Mips_Assembler});
}

std::vector<uint8_t> procedure_descriptors(const image::Linked& linked) {
  std::vector<uint8_t> b;
  for (std::size_t i = 0; i < linked.modules.size(); ++i) {
    if (linked.modules[i].routine.empty()) continue;
    // address, saved-register mask and offset, float mask and offset, frame size, frame
    // register, return register
    const uint32_t record[kPdrBytes / 4] = {
        linked.placements[i].address, 0, 0, 0, 0, 0, isa::Reg::sp, isa::Reg::ra};
    for (uint32_t w : record) object::put32(b, w);
  }
  return b;
}

}  // namespace bp::files
