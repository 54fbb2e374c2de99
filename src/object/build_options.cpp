// Build options as flags, and where the board registers may lie.
#include "object/build_options.hpp"

#include <charconv>
#include <vector>

namespace bp::object {

namespace {

// Converts build options to flag text and back, and checks where the board page may lie. Parsing
// splits the flags at spaces, then takes each name with its value, if it has one, over a default
// BuildOptions; the first bad word ends it with an error. The page check is separate: parsing
// accepts any 32-bit board address, so a caller that needs a usable page must ask board_problem as
// well.
constexpr uint32_t kKseg1 = 0xA0000000u, kKseg2 = 0xC0000000u;
constexpr uint32_t kRamWindow = 1u << 20;        // at physical 0
constexpr uint32_t kBootPhysical = 0x1FC00000u;  // the reset vector's physical address
constexpr uint32_t kResetVector = kKseg1 | kBootPhysical;

// A whole number, decimal or 0x-hex, that fits `max`.
std::optional<uint64_t> number(std::string_view s, uint64_t max) {
  int base = 10;
  // A bare "0x" is too short for the prefix, stays decimal and fails below at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s.remove_prefix(2);
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The digits must reach the end of the text, so "12k" is refused, as is a sign, which from_chars
  // does not take for an unsigned type.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

std::vector<std::string_view> words(std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    const std::size_t start = s.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    s.remove_prefix(start);
    // The last word has no space after it; find then gives npos, which min turns into the rest of
    // the text.
    const std::size_t end = std::min(s.find(' '), s.size());
    out.push_back(s.substr(0, end));
    s.remove_prefix(end);
  }
  return out;
}

}  // namespace

std::string build_flags(const BuildOptions& o) {
  std::string s = "--seed " + std::to_string(o.seed);
  if (o.board != kDefaultBoard) {
    s += " --board ";
    s += hex_address(o.board);
  }
  if (o.load_delay) s += " --load-delay";
  if (o.cases) s += " --cases " + std::to_string(*o.cases);
  if (o.tests) s += " --tests " + number_list(*o.tests);
  if (o.stream) s += " --stream " + std::to_string(o.stream);
  if (o.stream_ops) s += " --stream-ops " + *o.stream_ops;
  return s;
}

// Each pass takes the longest run of consecutive numbers, i to j. A run of two is written with a
// comma, as a range would be no shorter: 1, 2, 3, 7, 8 gives "1-3,7,8".
std::string number_list(const std::vector<int>& ascending) {
  std::string out;
  for (std::size_t i = 0; i < ascending.size();) {
    std::size_t j = i;
    while (j + 1 < ascending.size() && ascending[j + 1] == ascending[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(ascending[i]);
    if (j > i) {
      out += j == i + 1 ? ',' : '-';
      out += std::to_string(ascending[j]);
    }
    i = j + 1;
  }
  return out;
}

Result<std::vector<int>> parse_number_list(std::string_view list) {
  const Error bad{"bad value of build option --tests"};
  std::vector<int> out;
  // `<=` lets an empty item after a trailing comma be seen and refused: in "1," the second pass
  // starts at 2, the list's size, and finds no number.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    const std::string_view item = list.substr(at, comma - at);
    const std::size_t dash = item.find('-');
    const auto first = number(item.substr(0, dash), INT32_MAX);
    // An item without a dash is a range of one number.
    const auto l =
        dash == std::string_view::npos ? first : number(item.substr(dash + 1), INT32_MAX);
    // Comparing with the last number taken keeps the result strictly ascending, so "1-3,3" and
    // "5,4" are refused, and so is a backward range such as "5-3".
    if (!first || !l || *first > *l || (!out.empty() && static_cast<int>(*first) <= out.back()))
      return bad;
    // Checked before a number is taken: a range to 2^31 would otherwise fill the memory.
    if (*first < 1 || *l > static_cast<uint64_t>(kMaxTestNumber))
      return Error{"--tests names routine " + std::to_string(*first < 1 ? *first : *l) +
                   " (a routine number is 1 to " + std::to_string(kMaxTestNumber) + ")"};
    for (uint64_t k = *first; k <= *l; ++k) out.push_back(static_cast<int>(k));
    at = comma + 1;
  }
  if (out.empty()) return bad;
  return out;
}

// A repeated option overwrites the earlier one, so "--seed 1 --seed 2" gives seed 2. The mnemonics
// of --stream-ops are stored as text without being checked here.
Result<BuildOptions> parse_build_flags(std::string_view flags) {
  BuildOptions o;
  const std::vector<std::string_view> w = words(flags);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const std::string name(w[i]);
    if (name == "--load-delay") {
      o.load_delay = true;
      continue;
    }
    if (name == "--tests") {
      if (i + 1 >= w.size()) return Error{"bad value of build option --tests"};
      auto tests = parse_number_list(w[++i]);
      if (!tests) return Error{tests.error()};
      o.tests = std::move(tests.value());
      continue;
    }
    if (name == "--stream-ops") {
      // A following flag is not taken as the value, so a forgotten one is reported here.
      if (i + 1 >= w.size() || w[i + 1].empty() || w[i + 1].starts_with("--"))
        return Error{"bad value of build option --stream-ops"};
      o.stream_ops = std::string(w[++i]);
      continue;
    }
    if (name != "--seed" && name != "--board" && name != "--cases" && name != "--stream")
      return Error{"unknown build option '" + name + "'"};
    // The limit of 32 bits for all but the seed means the casts below lose nothing.
    const auto v = i + 1 < w.size() ? number(w[++i], name == "--seed" ? UINT64_MAX : UINT32_MAX)
                                    : std::nullopt;
    if (!v || ((name == "--cases" || name == "--stream") && *v == 0)) return Error{"bad value of build option " + name};
    if (name == "--seed") o.seed = *v;
    if (name == "--board") o.board = static_cast<uint32_t>(*v);
    if (name == "--cases") o.cases = static_cast<uint32_t>(*v);
    if (name == "--stream") o.stream = static_cast<uint32_t>(*v);
  }
  return o;
}

std::optional<std::string> board_problem(uint32_t page, uint32_t boot_bytes) {
  if (page % kBoardPageBytes != 0) return hex_address(page) + " is not 4 KiB-aligned";
  if (page < kKseg1) return hex_address(page) + " is not in kseg1 or kseg2 (0xa0000000 and up)";
  // Past this point the page is in kseg1, so subtracting its base gives the physical address;
  // kseg2 has no such fixed mapping to compare.
  if (page >= kKseg2) return std::nullopt;
  const uint32_t phys = page - kKseg1;
  if (phys < kRamWindow)
    return hex_address(page) + " overlaps the RAM window (physical 0x00000000 to 0x000fffff)";
  // Two half-open ranges overlap when each starts before the other ends. The page at 0xbfbff000
  // ends exactly where boot memory starts and is accepted. The sum with boot_bytes is taken in 64
  // bits so that a large size cannot wrap.
  if (phys + kBoardPageBytes > kBootPhysical &&
      uint64_t{phys} < uint64_t{kBootPhysical} + boot_bytes)
    return hex_address(page) + " overlaps the image's boot memory (" + hex_address(kResetVector) +
           " to " + hex_address(kResetVector + boot_bytes - 1) + ")";
  return std::nullopt;
}

}  // namespace bp::object
