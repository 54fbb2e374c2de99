// Comparing traces: events are compared field by field, so that spacing and the case of hex
// digits never count as a difference. While the traces agree a line of each is held; only after
// a difference are lines kept ahead, for realignment.
#include "run/compare.hpp"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <unordered_map>

namespace bp::run {

namespace {

// One trace, read a line at a time, with the lines kept ahead of the comparison once it needs
// to look ahead.
class Stream {
 public:
  Stream(const TraceInput& in, const std::vector<PcRange>& ignore)
      : in_(in), reader_(in.in), ignore_(ignore) {}

  // Lines kept ahead, or a malformed one seen ahead that the reader has passed already.
  bool waiting() const { return !ahead_.empty() || error_; }

  // The next event straight from the reader, when none is kept ahead.
  Result<std::optional<TraceReader::Line>> read() {
    for (;;) {
      auto line = reader_.next();
      if (!line) return Error{in_.name + ": " + line.error()};
      // A pc with unknown digits lies in no range.
      if (!line.value() || !line.value()->event.known_pc() || !ignored(line.value()->event.pc))
        return line;
      ++ignored_;
    }
  }
  // Keeps the event just read ahead, with its text.
  void keep(const TraceReader::Line& l) {
    ahead_.push_back(TraceLine{l.event, l.number, std::string(reader_.text())});
  }

  // The event `i` places ahead, reading as far as needed; nullptr after the end. A malformed line
  // ends what can be seen ahead, and is reported once the comparison reaches it.
  Result<const TraceLine*> peek(size_t i) {
    while (ahead_.size() <= i) {
      if (error_) return Error{*error_};
      auto line = read();
      if (!line) {
        error_ = line.error();
        continue;
      }
      if (!line.value()) return nullptr;
      keep(*line.value());
    }
    return &ahead_[i];
  }
  // peek() with a malformed line seen as the end.
  const TraceLine* seen(size_t i) {
    auto l = peek(i);
    return l ? l.value() : nullptr;
  }
  void advance(size_t n) { ahead_.erase(ahead_.begin(), ahead_.begin() + static_cast<long>(n)); }

  uint64_t lines() const { return reader_.lines(); }
  uint64_t ignored() const { return ignored_; }

 private:
  bool ignored(uint32_t pc) const {
    return std::any_of(ignore_.begin(), ignore_.end(),
                       [&](const PcRange& r) { return r.holds(pc); });
  }

  const TraceInput& in_;
  TraceReader reader_;
  const std::vector<PcRange>& ignore_;
  std::deque<TraceLine> ahead_;
  std::optional<std::string> error_;
  uint64_t ignored_ = 0;
};

struct Skip {
  size_t golden = 0, other = 0;
};

// The nearest pair of events, by the events passed over in both traces, whose pcs are the same;
// of pairs as near, the one passing over fewer of GOLDEN's. Both traces are searched a step at a
// time, each step taking the next event of each, so that the search costs what it passes over:
// a pair not yet met holds an event past the step, and so passes over more than the step's count.
std::optional<Skip> realign(Stream& g, Stream& o) {
  std::unordered_map<uint32_t, size_t> in_golden, in_other;  // each pc's first event so far
  std::optional<Skip> best;
  auto consider = [&](size_t i, size_t j) {
    if (!best || i + j < best->golden + best->other ||
        (i + j == best->golden + best->other && i < best->golden))
      best = Skip{i, j};
  };
  bool golden_on = true, other_on = true;
  for (size_t k = 0; k < kRealignWindow && (golden_on || other_on); ++k) {
    if (best && k > best->golden + best->other) break;
    const TraceLine* a = golden_on ? g.seen(k) : nullptr;
    const TraceLine* b = other_on ? o.seen(k) : nullptr;
    golden_on = a != nullptr, other_on = b != nullptr;
    if (a && a->event.known_pc()) {
      in_golden.emplace(a->event.pc, k);
      if (const auto it = in_other.find(a->event.pc); it != in_other.end()) consider(k, it->second);
    }
    if (b && b->event.known_pc()) {
      in_other.emplace(b->event.pc, k);
      if (const auto it = in_golden.find(b->event.pc); it != in_golden.end())
        consider(it->second, k);
    }
  }
  return best;
}

// The first field in which two events differ.
const char* difference(const TraceEvent& a, const TraceEvent& b) {
  const uint8_t unknown = a.unknown | b.unknown;
  if (a.pc != b.pc || (unknown & kUnknownPc)) return "pc";
  if (a.is_store() != b.is_store())
    return a.is_store() ? "store against register write" : "register write against store";
  if (a.is_store() && (a.address != b.address || (unknown & kUnknownAddress)))
    return "store address";
  if (a.is_store() && a.lanes != b.lanes) return "byte enables";
  if (a.kind != b.kind || a.reg != b.reg) return "register";
  return "value";
}

bool same_pc(const TraceEvent& a, const TraceEvent& b) {
  return a.pc == b.pc && a.known_pc() && b.known_pc();
}

}  // namespace

Result<Comparison> compare_traces(const TraceInput& golden, const TraceInput& other,
                                  const CompareOptions& options, const DifferenceSink& sink,
                                  const SourceMap* places) {
  Stream g(golden, options.ignore), o(other, options.ignore);
  // Any trace agrees with an empty one as far as it goes; that must not read as a match.
  auto first = g.peek(0);
  if (!first) return Error{first.error()};
  if (!first.value())
    return Error{golden.name + ": holds no events, so there is nothing to compare with"};
  Comparison c;
  c.places = places;
  uint64_t golden_done = 0;  // GOLDEN's events compared so far
  for (;;) {
    if (!g.waiting() && !o.waiting()) {
      auto a = g.read();
      if (!a) return Error{a.error()};
      auto b = o.read();
      if (!b) return Error{b.error()};
      if (!a.value() && !b.value()) break;
      if (a.value() && b.value() && agree(a.value()->event, b.value()->event)) {
        ++c.events, ++golden_done;
        continue;
      }
      if (a.value()) g.keep(*a.value());
      if (b.value()) o.keep(*b.value());
    }
    auto pa = g.peek(0);
    if (!pa) return Error{pa.error()};
    auto pb = o.peek(0);
    if (!pb) return Error{pb.error()};
    const TraceLine *a = pa.value(), *b = pb.value();
    if (!a && !b) break;
    if (a && b && agree(a->event, b->event)) {
      ++c.events, ++golden_done;
      g.advance(1), o.advance(1);
      continue;
    }

    Difference d;
    d.event = golden_done + 1;
    if (a) d.golden = *a;
    if (b) d.other = *b;
    bool go_on = a && b;
    if (!a || !b) {
      c.count((a ? a : b)->event);
    } else if (same_pc(a->event, b->event)) {
      c.count(a->event);
      ++golden_done;
      g.advance(1), o.advance(1);
    } else if (const auto skip = realign(g, o)) {
      d.golden_skipped = skip->golden, d.other_skipped = skip->other;
      for (size_t i = 0; i < skip->golden; ++i) c.count(g.seen(i)->event);
      for (size_t j = 0; j < skip->other; ++j) c.count(o.seen(j)->event);
      golden_done += skip->golden;
      g.advance(skip->golden), o.advance(skip->other);
    } else {
      c.count(a->event);
      d.unaligned = true;
      go_on = false;
    }
    if (sink) {
      // An ended trace's line count is its last; the other's is as far as it was read.
      c.golden_lines = g.lines(), c.other_lines = o.lines();
      ++c.handed;
      sink(c, d);
    } else {
      c.differences.push_back(std::move(d));
    }
    if (!go_on) break;
    if (c.difference_count() == options.max_differences) {
      c.stopped = true;
      break;
    }
  }
  c.golden_lines = g.lines(), c.other_lines = o.lines();
  c.golden_ignored = g.ignored(), c.other_ignored = o.ignored();
  return c;
}

std::string code_at(uint32_t pc, const run::SourceMap& map) {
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

namespace {

// Where an event's pc lies; a pc with unknown digits lies nowhere.
std::string placed(const TraceEvent& e, const run::SourceMap& map) {
  return e.known_pc() ? code_at(e.pc, map) : "a pc with unknown digits, in no routine";
}

std::string events(uint64_t n) { return std::to_string(n) + (n == 1 ? " event" : " events"); }

}  // namespace

void write_difference(std::ostream& out, const Comparison& c, const Difference& d,
                      const std::string& golden, const std::string& other,
                      const run::SourceMap* map) {
  auto line = [](const TraceLine& l) { return std::to_string(l.number) + ": " + l.text; };
  if (d.golden && d.other) {
    out << "traces differ at event " << d.event << " ("
        << difference(d.golden->event, d.other->event) << ")\n"
        << "  " << golden << ':' << line(*d.golden) << '\n'
        << "  " << other << ':' << line(*d.other) << '\n';
  } else {
    const bool golden_ended = !d.golden;
    const TraceLine& on = golden_ended ? *d.other : *d.golden;
    out << "traces differ at event " << d.event << " (end of trace)\n"
        << "  " << (golden_ended ? golden : other) << " ends at line "
        << (golden_ended ? c.golden_lines : c.other_lines) << "; "
        << (golden_ended ? other : golden) << " continues with line " << line(on) << '\n';
  }
  if (map) {
    const TraceLine& first = d.golden ? *d.golden : *d.other;
    out << "  at " << placed(first.event, *map) << '\n';
    if (d.golden && d.other && !same_pc(d.other->event, d.golden->event))
      out << "  " << other << " at " << placed(d.other->event, *map) << '\n';
  }
  if (d.golden_skipped || d.other_skipped)
    out << "  realigned after " << events(d.golden_skipped) << " of " << golden << " and "
        << d.other_skipped << " of " << other << '\n';
  if (d.unaligned)
    out << "  no pc in common within the next " << kRealignWindow
        << " events of each: the comparison stops here\n";
}

namespace {

// The differing events by routine, in the order the routines first differ; without a map, their
// total.
void write_summary(std::ostream& out, const Comparison& c, const run::SourceMap* map) {
  uint64_t total = c.unknown_pcs.events;
  for (const auto& [routine, d] : c.differing) total += d.events;
  const uint64_t n = c.difference_count();
  out << n << (n == 1 ? " difference, " : " differences, ") << total
      << (total == 1 ? " differing event, " : " differing events, ") << events(c.events)
      << " agree";
  if (c.stopped) out << " (stopped at the limit of differences)";
  out << '\n';
  if (!map) return;
  struct Routine {
    std::string name;
    Comparison::Differing d;
  };
  std::vector<Routine> routines;
  auto add = [&](const object::Symbol* s, const Comparison::Differing& d) {
    const std::string name = s ? s->name : "(no symbol)";
    const auto it = std::find_if(routines.begin(), routines.end(),
                                 [&](const Routine& r) { return r.name == name; });
    if (it == routines.end()) {
      routines.push_back({name, d});
    } else {
      it->d.events += d.events;
      it->d.first = std::min(it->d.first, d.first);
    }
  };
  for (const auto& [routine, d] : c.differing) add(c.places ? routine : nullptr, d);
  if (c.unknown_pcs.events) add(nullptr, c.unknown_pcs);
  std::stable_sort(routines.begin(), routines.end(),
                   [](const Routine& a, const Routine& b) { return a.d.first < b.d.first; });
  size_t width = 0;
  for (const Routine& r : routines) width = std::max(width, r.name.size());
  for (const Routine& r : routines)
    out << "  " << r.name << std::string(width + 2 - r.name.size(), ' ') << events(r.d.events)
        << '\n';
}

}  // namespace

void write_comparison(std::ostream& out, const Comparison& c, const std::string& golden,
                      const std::string& other, const run::SourceMap* map, bool summary) {
  if (c.golden_ignored || c.other_ignored)
    out << "left out at ignored pcs: " << events(c.golden_ignored) << " of " << golden << ", "
        << c.other_ignored << " of " << other << '\n';
  if (!c.diverged()) {
    out << "traces agree: " << events(c.events) << '\n';
    return;
  }
  for (const Difference& d : c.differences) write_difference(out, c, d, golden, other, map);
  if (summary) write_summary(out, c, map);
}

}  // namespace bp::run
