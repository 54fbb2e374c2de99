// The trace line parser: fixed fields of eight hex digits (X and Z digits of a simulated core
// taken as unknown), a register number in decimal.
#include "run/trace_parse.hpp"

#include <string>

#include "core/slot.hpp"
#include "run/system_reason.hpp"

namespace bp::run {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

// The next field, or an empty view at the end of the line.
std::string_view field(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && !blank(s[n])) ++n;
  const std::string_view f = s.substr(0, n);
  s.remove_prefix(n);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return f;
}

// A decimal number of one or two digits without a leading zero, at most 31.
std::optional<uint8_t> number(std::string_view f) {
  if (f.empty() || f.size() > 2 || (f.size() == 2 && f[0] == '0')) return std::nullopt;
  unsigned n = 0;
  for (const char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 31) return std::nullopt;
  return static_cast<uint8_t>(n);
}

// r1 to r31, hi, lo, c0r0 to c0r31.
std::optional<uint8_t> register_number(std::string_view f) {
  if (f == "hi") return core::kHi;
  if (f == "lo") return core::kLo;
  if (f.starts_with("c0r")) {
    const auto n = number(f.substr(3));
    if (!n) return std::nullopt;
    return static_cast<uint8_t>(kCp0Base + *n);
  }
  if (f.size() < 2 || f[0] != 'r') return std::nullopt;
  const auto n = number(f.substr(1));
  if (!n || *n == 0) return std::nullopt;
  return n;
}

// The byte enables of a narrower store: one hex digit, 1 to f.
std::optional<uint8_t> lanes(std::string_view f) {
  if (f.size() != 1) return std::nullopt;
  uint8_t unknown = 0;
  const auto v = hex_word("0000000" + std::string(f), 1, unknown);
  if (!v || *v == 0 || unknown) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

Error bad(std::string why) { return Error{std::move(why)}; }

}  // namespace

std::optional<uint32_t> hex_word(std::string_view f, uint8_t flag, uint8_t& unknown) {
  if (f.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (const char c : f) {
    unsigned d = 0;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else if (c == 'x' || c == 'X' || c == 'z' || c == 'Z')
      unknown |= flag;
    else
      return std::nullopt;
    v = v << 4 | d;
  }
  return v;
}

Result<std::optional<TraceEvent>> parse_trace_line(std::string_view line) {
  std::string_view rest = trimmed(line);
  if (rest.empty() || rest.front() == '#') return std::optional<TraceEvent>{};
  TraceEvent e;
  const auto pc = hex_word(field(rest), kUnknownPc, e.unknown);
  if (!pc) return bad("the line does not start with a pc of eight hex digits");
  e.pc = *pc;
  const std::string_view kind = field(rest);
  if (kind == "m") {
    const auto address = hex_word(field(rest), kUnknownAddress, e.unknown);
    if (!address) return bad("a store needs an address of eight hex digits");
    e.store = true, e.address = *address;
  } else if (const auto r = register_number(kind)) {
    e.reg = *r;
  } else {
    return bad("expected r1 to r31, hi, lo, c0r0 to c0r31 or m after the pc, found '" +
               std::string(kind) + "'");
  }
  const auto value = hex_word(field(rest), kUnknownValue, e.unknown);
  if (!value) return bad("expected a value of eight hex digits");
  e.value = *value;
  if (e.store && !rest.empty()) {
    const auto l = lanes(field(rest));
    if (!l) return bad("expected the byte enables of a store as one hex digit, 1 to f");
    e.lanes = *l;
  }
  if (!rest.empty()) return bad("unexpected text after the value");
  return std::optional<TraceEvent>{e};
}

Result<std::optional<TraceReader::Line>> TraceReader::next() {
  for (;;) {
    errno = 0;
    in_.getline(buf_, sizeof buf_);
    const auto got = static_cast<size_t>(in_.gcount());
    if (in_.bad()) return bad("line " + std::to_string(number_ + 1) + ": " + system_reason(errno));
    if (in_.fail()) {
      if (got == 0 && in_.eof()) return std::optional<Line>{};
      ++number_;
      return bad("line " + std::to_string(number_) + ": line too long");
    }
    ++number_;
    // gcount counts the newline that getline consumed but did not store.
    const size_t length = in_.eof() ? got : got - 1;
    const std::string_view text(buf_, length);
    auto parsed = parse_trace_line(text);
    if (!parsed) return bad("line " + std::to_string(number_) + ": " + parsed.error());
    if (!parsed.value()) continue;
    text_ = text;
    while (!text_.empty() && blank(text_.back())) text_.remove_suffix(1);
    return std::optional<Line>{Line{*parsed.value(), number_}};
  }
}

}  // namespace bp::run
