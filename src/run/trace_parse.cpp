// The trace line parser: fixed fields of eight hex digits (X and Z digits of a simulated core
// taken as unknown), a register number in decimal.
#include "run/trace_parse.hpp"

#include <string>

namespace bp::run {

namespace {

// A carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return s;
}

// The next field, or an empty view at the end of the line.
std::string_view field(std::string_view& s) {
  // The view must start at a field: with a leading blank, n stays 0 and the result is empty, as at
  // the end of the line. The trim in parse_trace_line and the skipping of blanks below keep this
  // true from call to call.
  size_t n = 0;
  while (n < s.size() && !blank(s[n])) ++n;
  const std::string_view f = s.substr(0, n);
  s.remove_prefix(n);
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  return f;
}

// A decimal number of one or two digits without a leading zero, at most 31.
std::optional<uint8_t> number(std::string_view f) {
  // "0" passes but "07" does not, so each register has one spelling; two digits at most also keep
  // n below 100.
  if (f.empty() || f.size() > 2 || (f.size() == 2 && f[0] == '0')) return std::nullopt;
  unsigned n = 0;
  for (const char c : f) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > 31) return std::nullopt;
  return static_cast<uint8_t>(n);
}

// The write of r1 to r31, hi, lo, c0r0 to c0r31, with its value still to come.
std::optional<TraceEvent> register_write(uint32_t pc, std::string_view f) {
  if (f == "hi") return TraceEvent::of_hi(pc, 0);
  if (f == "lo") return TraceEvent::of_lo(pc, 0);
  if (f.starts_with("c0r")) {
    const auto n = number(f.substr(3));
    if (!n) return std::nullopt;
    return TraceEvent::of_cp0(pc, *n, 0);
  }
  if (f.size() < 2 || f[0] != 'r') return std::nullopt;
  const auto n = number(f.substr(1));
  // r0 is refused here although number() accepts 0; c0r0 above is a valid name.
  if (!n || *n == 0) return std::nullopt;
  return TraceEvent::of_register(pc, *n, 0);
}

// The byte enables of a narrower store: one hex digit, 1 to f.
std::optional<uint8_t> lanes(std::string_view f) {
  if (f.size() != 1) return std::nullopt;
  uint8_t unknown = 0;
  // Seven zeros in front let hex_word read the single digit: "c" becomes "0000000c" and gives 12.
  // The flag goes to a local, so an X or Z digit rejects the field instead of marking the event.
  const auto v = hex_word("0000000" + std::string(f), 1, unknown);
  if (!v || *v == 0 || unknown) return std::nullopt;
  return static_cast<uint8_t>(*v);
}

Error bad(std::string why) { return Error{std::move(why)}; }

}  // namespace

TraceEvent TraceEvent::of_register(uint32_t pc, unsigned r, uint32_t value) {
  TraceEvent e;
  // Address and lanes keep their defaults, which lets agree() compare every field whatever the
  // kind.
  e.pc = pc, e.kind = EventKind::reg, e.reg = static_cast<uint8_t>(r), e.value = value;
  return e;
}
TraceEvent TraceEvent::of_hi(uint32_t pc, uint32_t value) {
  TraceEvent e;
  e.pc = pc, e.kind = EventKind::hi, e.value = value;
  return e;
}
TraceEvent TraceEvent::of_lo(uint32_t pc, uint32_t value) {
  TraceEvent e;
  e.pc = pc, e.kind = EventKind::lo, e.value = value;
  return e;
}
TraceEvent TraceEvent::of_cp0(uint32_t pc, unsigned r, uint32_t value) {
  TraceEvent e;
  e.pc = pc, e.kind = EventKind::cp0, e.reg = static_cast<uint8_t>(r), e.value = value;
  return e;
}
TraceEvent TraceEvent::of_store(uint32_t pc, uint32_t address, uint32_t value, uint8_t lanes) {
  TraceEvent e;
  // The kind follows from the lanes, so a store written with "f" equals one written without byte
  // enables.
  e.pc = pc, e.kind = lanes == 0xF ? EventKind::store : EventKind::narrow_store;
  e.address = address, e.value = value, e.lanes = lanes;
  return e;
}

bool agree(const TraceEvent& a, const TraceEvent& b) {
  return a.unknown == 0 && b.unknown == 0 && a.pc == b.pc && a.kind == b.kind && a.reg == b.reg &&
         a.address == b.address && a.value == b.value && a.lanes == b.lanes;
}

std::optional<uint32_t> hex_word(std::string_view f, uint8_t flag, uint8_t& unknown) {
  if (f.size() != 8) return std::nullopt;
  uint32_t v = 0;
  for (const char c : f) {
    // An X or Z digit leaves d at 0 and still takes its place: "0000001x" gives 0x10 with the flag
    // set. Flags are only ever added, so one variable can gather those of several fields.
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
  // An empty optional is a success without an event, distinct from an error. A # counts only as
  // the first character that is not blank; further along it is ordinary text.
  if (rest.empty() || rest.front() == '#') return std::optional<TraceEvent>{};
  uint8_t unknown = 0;
  const auto pc = hex_word(field(rest), kUnknownPc, unknown);
  if (!pc) return bad("the line does not start with a pc of eight hex digits");
  const std::string_view kind = field(rest);
  TraceEvent e;
  if (kind == "m") {
    const auto address = hex_word(field(rest), kUnknownAddress, unknown);
    if (!address) return bad("a store needs an address of eight hex digits");
    e = TraceEvent::of_store(*pc, *address, 0);
  } else if (const auto r = register_write(*pc, kind)) {
    e = *r;
  } else {
    return bad("expected r1 to r31, hi, lo, c0r0 to c0r31 or m after the pc, found '" +
               std::string(kind) + "'");
  }
  // A missing value arrives as an empty view and fails the length check in hex_word.
  const auto value = hex_word(field(rest), kUnknownValue, unknown);
  if (!value) return bad("expected a value of eight hex digits");
  e.value = *value;
  // Only stores may have a fourth field; after a register write it stays in rest and is refused
  // below.
  if (e.is_store() && !rest.empty()) {
    const auto l = lanes(field(rest));
    if (!l) return bad("expected the byte enables of a store as one hex digit, 1 to f");
    // Rebuilding the event sets the kind along with the lanes: enables of 3 turn the store into a
    // narrow_store. It also resets the unknown flags, so they are assigned afterwards.
    e = TraceEvent::of_store(e.pc, e.address, e.value, *l);
  }
  e.unknown = unknown;
  if (!rest.empty()) return bad("unexpected text after the value");
  return std::optional<TraceEvent>{e};
}

Result<std::optional<TraceReader::Line>> TraceReader::next() {
  for (;;) {
    auto line = lines_.next();
    if (!line) return bad("line " + std::to_string(lines_.number()) + ": " + line.error());
    if (!line.value()) return std::optional<Line>{};
    const std::string_view text = *line.value();
    auto parsed = parse_trace_line(text);
    if (!parsed) return bad("line " + std::to_string(lines_.number()) + ": " + parsed.error());
    // Comment and blank lines yield no event, but the reader has already counted them, so reported
    // numbers match the input.
    if (!parsed.value()) continue;
    // Only trailing blanks are cut; indentation stays in the text, though the parser ignores it.
    text_ = text;
    while (!text_.empty() && blank(text_.back())) text_.remove_suffix(1);
    return std::optional<Line>{Line{*parsed.value(), lines_.number()}};
  }
}

}  // namespace bp::run
