// The case map of a linked image: each routine module's cases in address order.
#include "files/case_map.hpp"

#include <stdexcept>

namespace bp::files {

namespace {

// at.instr counts instruction words from the start of the line, four bytes each: instruction 3 of
// a line at 0xBFC00100 is at 0xBFC0010C.
uint32_t address(const image::Placement& p, const image::Position& at) {
  return p.line_address.at(at.line) + static_cast<uint32_t>(4 * at.instr);
}

// The module's own labels are searched before the globals, so a local label hides a global of the
// same name; a name in neither throws.
uint32_t label_address(const image::Linked& linked, const image::Placement& p,
                       const std::string& name) {
  if (auto it = p.labels.find(name); it != p.labels.end()) return it->second;
  if (auto it = linked.globals.find(name); it != linked.globals.end()) return it->second;
  throw std::logic_error("a check expects the address of " + name + ", which has none");
}

}  // namespace

object::CaseMap case_map(const image::Linked& linked) {
  object::CaseMap map;
  for (std::size_t i = 0; i < linked.modules.size(); ++i) {
    const image::Module& m = linked.modules[i];
    // Skipped modules leave no record, so a position in map.routines is not a module index.
    if (m.number == 0 || m.cases.empty()) continue;
    const image::Placement& p = linked.placements[i];
    object::RoutineCases r;
    r.number = static_cast<uint32_t>(m.number);
    r.start = p.address, r.end = p.address + p.size;
    // Taken before this module's cases are added: after 5 earlier cases, a module with 3 gets
    // first_case 5 and case_count 3.
    r.first_case = static_cast<uint32_t>(map.cases.size());
    r.case_count = static_cast<uint32_t>(m.cases.size());
    r.mnemonic = m.under_test;
    map.routines.push_back(std::move(r));
    for (const image::Case& c : m.cases) {
      object::CaseRecord k;
      k.start = address(p, c.begin), k.end = address(p, c.end);
      k.number = static_cast<uint32_t>(c.number);
      k.first_check = static_cast<uint32_t>(map.checks.size());
      k.check_count = static_cast<uint32_t>(c.checks.size());
      map.cases.push_back(k);
      for (const image::Check& ch : c.checks) {
        object::CheckRecord x;
        x.address = address(p, ch.at);
        x.expected = ch.expected;
        // The recorded value serves as an offset here: 8 with a label at 0xBFC00400 expects
        // 0xBFC00408.
        if (!ch.label.empty()) x.expected += label_address(linked, p, ch.label);
        if (ch.has_from) x.expected += address(p, ch.from);
        x.reg = ch.reg, x.other = ch.other, x.kind = ch.kind;
        map.checks.push_back(x);
      }
    }
  }
  map.index();
  return map;
}

}  // namespace bp::files
