// Building the report from the board log: each display write after the start-up's first is one
// routine's result word.
#include "run/report.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string_view>
#include <utility>

namespace bp::run {

namespace {
// A display word of 0x08000007 reads as test 8 with seven routines passed so far: the shift in
// make_report takes the top byte, this mask the count.
constexpr uint32_t kCountMask = 0x00FFFFFFu;
constexpr uint8_t kFunc = 2;
}  // namespace

// The suffix comes off before the number is parsed, so "n8_slt_test" leaves "n8_slt", giving 8
// with the rest "_slt". "n8_test" leaves no rest and "n8__test" only "_", so both are refused, as
// is a number too large for 32 bits.
std::optional<uint32_t> routine_number(std::string_view n) {
  constexpr std::string_view kSuffix = "_test";
  if (n.size() < 2 || n[0] != 'n' || !n.ends_with(kSuffix)) return std::nullopt;
  n.remove_suffix(kSuffix.size());
  uint32_t k = 0;
  const auto [end, ec] = std::from_chars(n.data() + 1, n.data() + n.size(), k);
  if (ec != std::errc{} || end == n.data() + 1) return std::nullopt;
  const std::string_view rest(end, n.data() + n.size() - end);
  if (rest.size() < 2 || rest[0] != '_') return std::nullopt;
  return k;
}

std::string routine_name(const core::Image& image, uint32_t test) {
  const object::Symbol* best = nullptr;
  for (const object::Symbol& s : image.symbols) {
    // An empty optional equals no number, so other symbols are skipped even when test is 0.
    if (routine_number(s.name) != test) continue;
    if (!best || (s.type == kFunc && best->type != kFunc)) best = &s;
  }
  return best ? best->name : std::string();
}

uint32_t routine_count(const core::Image& image) {
  // A set, because several symbols may carry the same k and must count as one routine.
  std::set<uint32_t> tests;
  for (const object::Symbol& s : image.symbols)
    if (const auto k = routine_number(s.name)) tests.insert(*k);
  return static_cast<uint32_t>(tests.size());
}

Report make_report(const core::Image& image, const core::Outcome& outcome,
                   const std::vector<core::BoardAccess>& board) {
  Report r;
  r.verdict = core::verdict(outcome.end, board);
  r.board = board;
  r.instructions = outcome.instructions;
  r.end = outcome.end;
  r.pc = outcome.pc;
  if (outcome.end == core::End::exception_loop) r.exception = outcome.exception;
  r.bus_error = outcome.bus_error;

  // routine_name scans all symbols, so each test's name is looked up once and kept here, an empty
  // one too.
  std::map<uint32_t, std::string> names;
  uint32_t previous = 0;
  // Cleared by the first display write whatever its value: a zero word is dropped only there, and
  // a later one counts as a routine's result.
  bool first = true;
  for (size_t i = 0; i < board.size(); ++i) {
    const core::BoardAccess& a = board[i];
    if (!a.write || a.reg != core::BoardReg::display) continue;
    // The start-up clears the display before the first routine runs.
    if (std::exchange(first, false) && a.value == 0) continue;
    const uint32_t test = a.value >> 24;
    auto it = names.find(test);
    if (it == names.end()) it = names.emplace(test, routine_name(image, test)).first;
    // The count must rise above that of the word before: 0x01000001, 0x02000001, 0x03000002 read
    // as pass, fail, pass.
    r.routines.push_back({test, it->second, a.value, (a.value & kCountMask) > previous, i});
    previous = a.value & kCountMask;
  }
  r.passed = previous;
  const uint32_t named = routine_count(image);
  r.total = named ? named : static_cast<uint32_t>(r.routines.size());

  // Only a pass from the lamps is questioned. A failing routine is named in preference to a short
  // count, and the count is not checked when the image names no routines, since total is then just
  // the number reported.
  if (r.verdict == core::Verdict::pass) {
    const auto failed = std::find_if(r.routines.begin(), r.routines.end(),
                                     [](const Routine& t) { return !t.pass; });
    if (failed != r.routines.end())
      r.contradiction = "the lamps show pass, but the display showed routine " +
                        std::to_string(failed->test) + " failing";
    else if (named && r.passed != named)
      r.contradiction = "the lamps show pass, but the display counted " + std::to_string(r.passed) +
                        " of the image's " + std::to_string(named) + " routines passed";
    if (!r.contradiction.empty()) r.verdict = core::Verdict::fail;
  }
  return r;
}

}  // namespace bp::run
