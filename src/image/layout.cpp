// Link layout and fixups.
#include "image/layout.hpp"

#include <stdexcept>

#include "image/materialise.hpp"
#include "isa/isa.hpp"

namespace bp::image {

int Linked::module_at(uint32_t address) const {
  for (std::size_t i = 0; i < placements.size(); ++i) {
    const Placement& p = placements[i];
    // Subtracting only after the lower-bound test cannot wrap, and it avoids forming an end
    // address that could overflow. Fill lies outside every module's size, so an address there
    // gives -1.
    if (address >= p.address && address - p.address < p.size) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// The module's own labels come first, so a local label hides a global of the same name.
uint32_t resolve(const Linked& img, const Placement& p, const Module& m, const std::string& name) {
  if (auto it = p.labels.find(name); it != p.labels.end()) return it->second;
  if (auto it = img.globals.find(name); it != img.globals.end()) return it->second;
  throw std::logic_error("module " + m.name + ": undefined label " + name);
}

// Each fixup clears its field before filling it, so completing a word again with the same target
// gives the same word.
uint32_t completed_word(const Instr& in, uint32_t pc, uint32_t target, const Module& m) {
  switch (in.fix) {
    case Fix::none: return in.word;
    case Fix::branch: {
      auto off = isa::branch_offset(pc, target);
      if (!off)
        throw std::logic_error("module " + m.name + ": branch to " + m.target_name(in) +
                               " out of reach");
      return (in.word & 0xFFFF0000u) | static_cast<uint16_t>(*off);
    }
    case Fix::jump:
      // A jump takes its top four address bits from the delay slot, hence pc + 4: a jump at
      // 0x8FFFFFFC reaches 0x90000000 but not 0x80000000.
      if (((pc + 4) & 0xF0000000u) != (target & 0xF0000000u) || (target & 3u) != 0)
        throw std::logic_error("module " + m.name + ": jump to " + m.target_name(in) +
                               " out of region");
      return (in.word & 0xFC000000u) | ((target >> 2) & 0x03FFFFFFu);
    case Fix::hi: return (in.word & 0xFFFF0000u) | split_hi_lo(target).hi;
    case Fix::lo: return (in.word & 0xFFFF0000u) | static_cast<uint16_t>(split_hi_lo(target).lo);
  }
  return in.word;
}

}  // namespace

Linked place(std::vector<Module> modules, uint32_t base) {
  Linked img;
  img.base = base;
  img.modules = std::move(modules);
  // Module sizes depend only on their contents, never on where they land.
  uint32_t addr = base;
  for (const Module& m : img.modules) {
    // Rounds up by adding 15 and clearing the low four bits: 0x80010014 becomes 0x80010020, and an
    // aligned address stays put.
    addr = (addr + kModuleAlign - 1) & ~(kModuleAlign - 1);
    Placement p;
    p.address = addr;
    p.line_address.reserve(m.lines.size());
    std::size_t labels = 0;
    for (const Line& l : m.lines) labels += l.labels.size();
    p.labels.reserve(labels);
    for (const Line& l : m.lines) {
      p.line_address.push_back(addr);
      for (const Label& lab : l.labels) {
        // An index equal to the line's instruction count gives the address just past the line's
        // last word.
        if (!p.labels.emplace(lab.name, addr + static_cast<uint32_t>(lab.index) * 4).second)
          throw std::logic_error("module " + m.name + ": label " + lab.name + " defined twice");
      }
      addr += static_cast<uint32_t>(l.instrs.size()) * 4;
    }
    p.size = addr - p.address;
    if (!m.routine.empty()) img.globals[m.routine] = p.address;
    for (const ModuleSymbol& s : m.symbols)
      if (s.global && s.name != m.routine) img.globals[s.name] = p.symbol_address(s.name);
    img.placements.push_back(std::move(p));
  }
  // Zero fill between the modules.
  img.text.assign((addr - base) / 4, 0);
  return img;
}

// Needs the finished result of place, since a name may be a global of a later module. It writes
// only this module's lines and its own range of the text, so calls for different modules do not
// overlap.
void complete(Linked& img, std::size_t i) {
  Module& m = img.modules[i];
  const Placement& p = img.placements[i];
  // Each name is looked up once; the fixups that name it share the address.
  std::vector<uint32_t> address_of(m.names.size());
  for (std::size_t k = 0; k < m.names.size(); ++k) address_of[k] = resolve(img, p, m, m.names[k]);
  uint32_t* text = img.text.data() + (p.address - img.base) / 4;
  for (Line& l : m.lines) {
    for (Instr& in : l.instrs) {
      const uint32_t pc = img.base + static_cast<uint32_t>(text - img.text.data()) * 4;
      // A word without a fixup must skip the lookup: its target is just the default 0, and
      // address_of is empty in a module that names no labels.
      if (in.fix != Fix::none) in.word = completed_word(in, pc, address_of[in.target], m);
      *text++ = in.word;
    }
  }
}

Linked link(std::vector<Module> modules, uint32_t base) {
  Linked img = place(std::move(modules), base);
  for (std::size_t i = 0; i < img.modules.size(); ++i) complete(img, i);
  return img;
}

}  // namespace bp::image
