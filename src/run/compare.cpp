// Comparing traces: events are compared field by field, so that spacing and the case of hex
// digits never count as a difference.
#include "run/compare.hpp"

#include <cstdio>

namespace bp::run {

namespace {

Result<std::optional<TraceReader::Line>> next(TraceReader& r, const TraceInput& t) {
  auto line = r.next();
  if (!line) return Error{t.name + ": " + line.error()};
  return line;
}

// The first field in which two events differ.
const char* difference(const TraceEvent& a, const TraceEvent& b) {
  if (a.pc != b.pc) return "pc";
  if (a.store != b.store)
    return a.store ? "store against register write"
                   : "register write "
                     "against store";
  if (a.store && a.address != b.address) return "store address";
  if (!a.store && a.reg != b.reg) return "register";
  return "value";
}

std::string at(uint32_t pc, const run::SourceMap& map) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", pc);
  std::string s = b;
  auto named = [&](const object::Symbol& sym) {
    std::snprintf(b, sizeof b, "+0x%x", pc - sym.value);
    return sym.name + (pc != sym.value ? b : "");
  };
  const run::Place p = map.place(pc);
  const object::Symbol* routine = map.symbol_at(pc);
  if (routine) s += " in " + named(*routine);
  // A label inside the routine, such as its reporting tail, says more than the offset.
  if (const object::Symbol* l = map.label_below(pc); l && routine && l->value > routine->value)
    s += " (" + named(*l) + ")";
  if (p.source) s += " at " + p.text(pc);
  return s + ": " + map.instruction(pc);
}

}  // namespace

Result<Comparison> compare_traces(const TraceInput& golden, const TraceInput& other) {
  TraceReader g(golden.in), o(other.in);
  Comparison c;
  for (;;) {
    auto a = next(g, golden);
    if (!a) return Error{a.error()};
    // Any trace agrees with an empty one as far as it goes; that must not read as a match.
    if (!a.value() && c.events == 0)
      return Error{golden.name + ": holds no events, so there is nothing to compare with"};
    auto b = next(o, other);
    if (!b) return Error{b.error()};
    c.golden_lines = g.lines(), c.other_lines = o.lines();
    if (!a.value() && !b.value()) return c;
    if (!a.value() || !b.value() || a.value()->event != b.value()->event) {
      auto seen = [](const auto& l, const TraceReader& r) -> std::optional<TraceLine> {
        if (!l) return std::nullopt;
        return TraceLine{l->event, l->number, std::string(r.text())};
      };
      c.diverged = true;
      c.golden = seen(a.value(), g), c.other = seen(b.value(), o);
      return c;
    }
    ++c.events;
  }
}

void write_comparison(std::ostream& out, const Comparison& c, const std::string& golden,
                      const std::string& other, const run::SourceMap* map) {
  if (!c.diverged) {
    out << "traces agree: " << c.events << " events\n";
    return;
  }
  auto line = [](const TraceLine& l) { return std::to_string(l.number) + ": " + l.text; };
  const uint64_t event = c.events + 1;
  if (c.golden && c.other) {
    out << "traces differ at event " << event << " (" << difference(c.golden->event, c.other->event)
        << ")\n"
        << "  " << golden << ':' << line(*c.golden) << '\n'
        << "  " << other << ':' << line(*c.other) << '\n';
  } else {
    const bool golden_ended = !c.golden;
    const TraceLine& on = golden_ended ? *c.other : *c.golden;
    out << "traces differ at event " << event << " (end of trace)\n"
        << "  " << (golden_ended ? golden : other) << " ends at line "
        << (golden_ended ? c.golden_lines : c.other_lines) << "; "
        << (golden_ended ? other : golden) << " continues with line " << line(on) << '\n';
  }
  if (!map) return;
  const TraceLine& first = c.golden ? *c.golden : *c.other;
  out << "  at " << at(first.event.pc, *map) << '\n';
  if (c.golden && c.other && c.other->event.pc != c.golden->event.pc)
    out << "  " << other << " at " << at(c.other->event.pc, *map) << '\n';
}

}  // namespace bp::run
