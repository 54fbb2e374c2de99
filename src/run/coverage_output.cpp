// The campaign table and its JSON form.
#include "run/coverage_output.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>

#include "run/output.hpp"

namespace bp::run {

namespace {

// Renders a finished campaign to a stream, as a table or as one JSON object, and leaves the
// campaign as it was. The table takes two passes over the runs: the first measures the cells, the
// second prints them once the widths have been fitted to the terminal. After the rows,
// write_grouped gathers the missed and undecided faults per instruction, and a tally closes the
// text. The JSON form does without the cell helpers and writes its lists uncut.
constexpr size_t kMinFailedWidth = 10;  // "1,2,3,+31"
constexpr size_t kGap = 2;

}  // namespace

std::string outcome_text(const FaultRun& r) {
  // A fault caught without a verdict is shown with the way its run ended, since the outcome alone
  // does not tell an exception loop from a bus error.
  if (r.outcome == Catch::caught_no_verdict)
    return "caught (" + std::string(core::name(r.end)) + ")";
  return std::string(name(r.outcome));
}

std::string failure_text(const FaultRun& r) {
  if (!r.first_failure) return r.reason;
  const Failure& f = *r.first_failure;
  std::string s = f.file;
  if (f.line) s += ':' + std::to_string(f.line);
  if (const std::string m = mnemonic(f); !m.empty()) s += ' ' + m;
  // An address error says where the access went: from a load, to a store, a jump or a branch.
  if (const auto& e = f.exception) {
    // The address-load code covers both a data load and an instruction fetch. When the bad address
    // is the pc itself the fetch failed, so the text says where control went, with "to", and not
    // where data came from.
    if (e->code == core::ExcCode::address_load && e->bad_address != e->pc)
      s += " from " + hex32(e->bad_address);
    else if (e->code == core::ExcCode::address_load || e->code == core::ExcCode::address_store)
      s += " to " + hex32(e->bad_address);
    else
      s += ": " + std::string(core::name(e->code));
  }
  if (f.bus_error) {
    const core::BusError& b = *f.bus_error;
    // A fetch at pc + 4 means the core ran on past the named instruction, as with pc 0x80001000
    // and a failed fetch at 0x80001004. Any other fetch is shown as a target, with "to".
    if (b.cycle == core::BusCycle::fetch && f.pc + 4 == b.address)
      s += ", then " + hex32(b.address);
    else
      s += (b.cycle == core::BusCycle::load ? " from " : " to ") + hex32(b.address);
  }
  return s;
}

namespace {

std::string cut(const std::string& s, size_t width) {
  if (s.size() <= width) return s;
  // Below three columns there is no room for the dots, so the text is just shortened; otherwise
  // cut("abcdefgh", 5) gives "ab...".
  return width < 3 ? s.substr(0, width) : s.substr(0, width - 3) + "...";
}

// The faults of one outcome: the named ones as they come, then stuck:I:B:V gathered per
// instruction, "stuck:slt:B:0 for B = 1-31".
void write_grouped(std::ostream& out, const std::string& title,
                   const std::vector<std::string>& faults) {
  if (faults.empty()) return;
  out << title << " (" << faults.size() << "):\n";
  std::vector<std::string> named, order;
  std::map<std::string, std::array<std::vector<uint32_t>, 2>> bits;
  for (const std::string& f : faults) {
    // stuck:I:B:V, with B a number and V one digit, 0 or 1
    const size_t c1 = f.find(':'), c2 = f.find(':', c1 + 1), c3 = f.find(':', c2 + 1);
    uint32_t bit = 0;
    // A name is grouped only when one character follows the third colon and the number parse ends
    // exactly at that colon; otherwise it is listed as a named fault.
    const bool stuck = f.starts_with("stuck:") && c3 != std::string::npos && c3 + 2 == f.size() &&
                       (f.back() == '0' || f.back() == '1') &&
                       std::from_chars(f.data() + c2 + 1, f.data() + c3, bit).ptr == f.data() + c3;
    if (!stuck) {
      named.push_back(f);
      continue;
    }
    const std::string op = f.substr(c1 + 1, c2 - c1 - 1);
    // The map sorts by name, so the order of first appearance is kept apart. This test must come
    // before bits[op], which creates the entry.
    if (!bits.count(op)) order.push_back(op);
    bits[op][f.back() - '0'].push_back(bit);
  }
  write_wrapped(out, named, "  ", "  ");
  for (const std::string& op : order) {
    std::vector<std::string> parts;
    for (int v = 0; v < 2; ++v) {
      std::vector<uint32_t> b = bits[op][v];
      if (b.empty()) continue;
      // number_list joins only ascending neighbours, so the bits are sorted first.
      std::sort(b.begin(), b.end());
      const std::string form = "stuck:" + op + ':';
      if (b.size() == 1)
        parts.push_back(form + std::to_string(b[0]) + ':' + std::to_string(v));
      else
        parts.push_back(form + "B:" + std::to_string(v) + " for B = " + number_list(b));
    }
    // Both stuck values share one line if it fits the terminal. With a single part this string
    // stays empty, and the loop below prints that part.
    const std::string both = parts.size() == 2 ? "  " + parts[0] + "; " + parts[1] : "";
    if (!both.empty() && both.size() <= kTerminalColumns)
      out << both << '\n';
    else
      for (const std::string& p : parts) out << "  " << p << '\n';
  }
}

}  // namespace

std::string number_list(const std::vector<uint32_t>& values, size_t width) {
  std::vector<std::pair<std::string, size_t>> items;  // the text and how many numbers it stands for
  for (size_t i = 0; i < values.size();) {
    size_t j = i;
    while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
    // Two neighbours stay separate, since "1-2" is no shorter than "1,2": the values 1,2,3,5,6
    // become "1-3,5,6".
    if (j - i >= 2) {
      items.push_back({std::to_string(values[i]) + '-' + std::to_string(values[j]), j - i + 1});
      i = j + 1;
    } else {
      items.push_back({std::to_string(values[i]), 1});
      ++i;
    }
  }
  std::string all;
  for (const auto& [text, n] : items) all += (all.empty() ? "" : ",") + text;
  if (all.size() <= width) return all;
  std::string kept;
  size_t shown = 0;
  for (const auto& [text, n] : items) {
    const std::string longer = kept + (kept.empty() ? "" : ",") + text;
    // An item is kept only if the tail counting the numbers still hidden after it fits too. For
    // 1,3,5,7,9 and width 8 the full list takes 9 characters; "1,3,5" with ",+2" takes 8 and is
    // kept, "1,3,5,7" with ",+1" takes 10 and ends the loop.
    const std::string rest = ",+" + std::to_string(values.size() - shown - n);
    if (longer.size() + rest.size() > width) break;
    kept = longer, shown += n;
  }
  // If not even the first item fits, the answer is "+N" for the whole list.
  return kept + (kept.empty() ? "+" : ",+") + std::to_string(values.size() - shown);
}

void write_coverage_text(std::ostream& out, const Campaign& c) {
  const std::string head_f = "fault", head_o = "outcome", head_r = "failed",
                    head_p = "first failure";
  // wp starts at 0, not at its heading's width, as the last column is empty when the campaign was
  // not diagnosed.
  size_t wf = head_f.size(), wo = head_o.size(), wr = head_r.size(), wp = 0;
  std::vector<std::string> cells;
  for (const FaultRun& r : c.runs) {
    wf = std::max(wf, r.fault.size());
    wo = std::max(wo, outcome_text(r).size());
    wr = std::max(wr, number_list(r.failed).size());
    cells.push_back(c.diagnosed ? failure_text(r) : std::string());
    wp = std::max(wp, cells.back().size());
  }
  if (c.diagnosed) wp = std::max(wp, head_p.size());
  // The failed lists give way first, then the first failures.
  const size_t fixed = wf + wo + 3 * kGap;
  constexpr size_t kColumns = kTerminalColumns;
  // The inner min keeps the unsigned subtraction from wrapping. With 100 columns, fixed 40, wr 30
  // and wp 70, wr drops to its minimum of 10 and wp then to 50.
  if (fixed + wr + wp > kColumns)
    wr = std::max(kMinFailedWidth, kColumns - std::min(kColumns, fixed + wp));
  if (fixed + wr + wp > kColumns) wp = kColumns - std::min(kColumns, fixed + wr);
  // The padding counts are unsigned, so none of the first three cells may be wider than its
  // column. That is why the failed list comes in already shortened to wr; the last cell is cut
  // here.
  auto row = [&](const std::string& f, const std::string& o, const std::string& t,
                 const std::string& p) {
    std::string line;
    line += f + std::string(wf + kGap - f.size(), ' ');
    line += o + std::string(wo + kGap - o.size(), ' ');
    line += t + std::string(wr + kGap - t.size(), ' ');
    line += cut(p, wp);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  row(head_f, head_o, head_r, c.diagnosed ? head_p : "");
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const FaultRun& r = c.runs[i];
    row(r.fault, outcome_text(r), number_list(r.failed, wr), cells[i]);
  }
  if (!c.diagnosed) out << "first failures: not looked for (--no-diagnose)\n";
  std::vector<std::string> missed, undecided;
  for (const FaultRun& r : c.runs) {
    if (r.outcome == Catch::missed) missed.push_back(r.fault);
    if (r.outcome == Catch::undecided) undecided.push_back(r.fault);
  }
  write_grouped(out, "missed", missed);
  write_grouped(out, "undecided", undecided);
  out << "caught " << c.caught() << " of " << c.runs.size();
  if (!undecided.empty())
    out << "; " << undecided.size() << " undecided: no verdict and no board difference within "
        << c.limit << " instructions";
  out << '\n';
}

void write_coverage_json(std::ostream& out, const Campaign& c) {
  out << "{\"faults\":[";
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const FaultRun& r = c.runs[i];
    // The outcome keeps its plain name here, and how the run ended is a field of its own.
    out << (i ? "," : "") << "{\"fault\":" << quoted(r.fault)
        << ",\"outcome\":" << quoted(name(r.outcome)) << ",\"end\":" << quoted(core::name(r.end))
        << ",\"failed\":[";
    for (size_t k = 0; k < r.failed.size(); ++k) out << (k ? "," : "") << r.failed[k];
    out << "],\"first_failure\":";
    if (r.first_failure)
      write_failure_json(out, *r.first_failure);
    else
      out << "null";
    out << ",\"reason\":";
    if (r.reason.empty())
      out << "null";
    else
      out << quoted(r.reason);
    out << '}';
  }
  out << "],\"caught\":" << c.caught() << ",\"undecided\":" << c.undecided()
      << ",\"total\":" << c.runs.size() << ",\"limit\":" << c.limit << "}\n";
}

}  // namespace bp::run
