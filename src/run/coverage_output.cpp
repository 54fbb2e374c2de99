// The campaign table and its JSON form.
#include "run/coverage_output.hpp"

#include <algorithm>
#include <iomanip>

#include "run/output.hpp"

namespace bp::run {

namespace {

std::string outcome_text(const FaultRun& r) {
  std::string s(name(r.outcome));
  if (r.outcome == Catch::caught_no_verdict) s += " (" + std::string(core::name(r.end)) + ")";
  return s;
}

std::string place(const FaultRun& r) {
  if (!r.first_failure) return {};
  return r.first_failure->file + ':' + std::to_string(r.first_failure->line);
}

}  // namespace

std::string routine_list(const std::vector<uint32_t>& tests) {
  std::string s;
  for (size_t i = 0; i < tests.size();) {
    size_t j = i;
    while (j + 1 < tests.size() && tests[j + 1] == tests[j] + 1) ++j;
    if (!s.empty()) s += ' ';
    s += std::to_string(tests[i]);
    if (j - i >= 2) {
      s += '-' + std::to_string(tests[j]);
      i = j + 1;
    } else {
      ++i;
    }
  }
  return s;
}

void write_coverage_text(std::ostream& out, const Campaign& c) {
  size_t wf = 5, wo = 7, wr = 6;
  for (const FaultRun& r : c.runs) {
    wf = std::max(wf, r.fault.size());
    wo = std::max(wo, outcome_text(r).size());
    wr = std::max(wr, routine_list(r.failed).size());
  }
  auto row = [&](const std::string& f, const std::string& o, const std::string& t,
                 const std::string& p) {
    std::string line;
    line += f + std::string(wf + 2 - f.size(), ' ');
    line += o + std::string(wo + 2 - o.size(), ' ');
    line += t + std::string(wr + 2 - t.size(), ' ');
    line += p;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  row("fault", "outcome", "failed", "first failure");
  for (const FaultRun& r : c.runs) row(r.fault, outcome_text(r), routine_list(r.failed), place(r));
  if (!c.diagnosed) out << "first failures: not diagnosed (no line table lookup in this build)\n";
  std::vector<std::string> missed;
  for (const FaultRun& r : c.runs)
    if (r.outcome == Catch::missed) missed.push_back(r.fault);
  if (!missed.empty()) {
    out << "missed:";
    for (const std::string& m : missed) out << ' ' << m;
    out << '\n';
  }
  out << "caught " << c.caught() << " of " << c.runs.size() << '\n';
}

void write_coverage_json(std::ostream& out, const Campaign& c) {
  out << "{\"faults\":[";
  for (size_t i = 0; i < c.runs.size(); ++i) {
    const FaultRun& r = c.runs[i];
    out << (i ? "," : "") << "{\"fault\":" << quoted(r.fault)
        << ",\"outcome\":" << quoted(name(r.outcome)) << ",\"end\":" << quoted(core::name(r.end))
        << ",\"failed\":[";
    for (size_t k = 0; k < r.failed.size(); ++k) out << (k ? "," : "") << r.failed[k];
    out << "],\"first_failure\":";
    if (r.first_failure)
      out << quoted(place(r));
    else
      out << "null";
    out << '}';
  }
  out << "],\"caught\":" << c.caught() << ",\"total\":" << c.runs.size() << ",\"limit\":" << c.limit
      << "}\n";
}

}  // namespace bp::run
