// Building the report from the board log: each display write after the start-up's first is one
// routine's result word.
#include "run/report.hpp"

#include <charconv>
#include <map>
#include <string_view>
#include <utility>

namespace bp::run {

namespace {
constexpr uint32_t kCountMask = 0x00FFFFFFu;
constexpr uint8_t kFunc = 2;

// The k of a name n<k>_<middle>_test with a nonempty middle.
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
}  // namespace

std::string routine_name(const core::Image& image, uint32_t test) {
  const object::Symbol* best = nullptr;
  for (const object::Symbol& s : image.symbols) {
    if (routine_number(s.name) != test) continue;
    if (!best || (s.type == kFunc && best->type != kFunc)) best = &s;
  }
  return best ? best->name : std::string();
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

  std::map<uint32_t, std::string> names;
  uint32_t previous = 0;
  bool first = true;
  for (const core::BoardAccess& a : board) {
    if (!a.write || a.reg != core::BoardReg::display) continue;
    // The start-up clears the display before the first routine runs.
    if (std::exchange(first, false) && a.value == 0) continue;
    const uint32_t test = a.value >> 24;
    auto it = names.find(test);
    if (it == names.end()) it = names.emplace(test, routine_name(image, test)).first;
    r.routines.push_back({test, it->second, a.value, (a.value & kCountMask) > previous});
    previous = a.value & kCountMask;
  }
  r.passed = previous;
  return r;
}

}  // namespace bp::run
