// The board log reader: fields split at whitespace, each access checked against the board's
// register table.
#include "run/board_log.hpp"

#include <sstream>

#include "object/build_options.hpp"
#include "run/line_reader.hpp"
#include "run/trace_parse.hpp"

namespace bp::run {

namespace {

// Turns log lines into accesses that have been matched with the board's register table.
// read_board_log takes one line at a time: it notes a bus error on the side, then access_of
// answers with an access, with nothing, or with an error that ends the reading. Both parsers get
// their numbers through hex, which reports unknown digits separately from failure, since a value
// may have them and an address may not. switch_schedule works on the finished list.
std::optional<uint32_t> hex(const std::string& f, bool& unknown) {
  if (f.size() != 10 || f[0] != '0' || (f[1] != 'x' && f[1] != 'X')) return std::nullopt;
  uint8_t flags = 0;
  const auto v = hex_word(std::string_view(f).substr(2), 1, flags);
  unknown = flags != 0;
  return v;
}

// The access of a line, nullopt for a line that is none, or why it is malformed.
Result<std::optional<LoggedAccess>> access_of(std::string_view line, uint32_t board) {
  std::istringstream fields{std::string(line)};
  std::string op, name, address_text, value_text, rest;
  fields >> op;
  // Success holding an empty optional: the caller skips the line, where an Error would end the
  // whole reading.
  if (op != "read" && op != "write") return std::optional<LoggedAccess>{};
  fields >> name >> address_text >> value_text >> rest;
  if (value_text.empty()) return Error{"a board access needs a register, an address and a value"};
  if (!rest.empty()) return Error{"unexpected text after the value"};
  bool address_unknown = false;
  LoggedAccess a;
  const auto address = hex(address_text, address_unknown);
  const auto value = hex(value_text, a.unknown);
  if (!address || address_unknown || !value)
    return Error{"the address and the value are 0x and eight hex digits"};
  // Unsigned, so an address below the page wraps to a huge offset and fails the bound below:
  // 0xffffeffc - 0xfffff000 is 0xfffffffc.
  const uint32_t offset = *address - board;
  const core::BoardRegInfo* r =
      offset < object::kBoardPageBytes ? core::board_register(offset) : nullptr;
  if (!r || r->name != name)
    return Error{"no register " + name + " at " + hex_address(*address) + " on the board"};
  a.access = core::BoardAccess{op == "write", *address, r->reg, *value};
  if (a.access.write != r->written)
    return Error{"the image does not " + op + " the " + name + " register"};
  const size_t first = line.find_first_not_of(" \t\r");
  a.text = std::string(line.substr(first, line.find_last_not_of(" \t\r") + 1 - first));
  return std::optional<LoggedAccess>{std::move(a)};
}

// "bus error: read at 0x1fc00000" or "bus error: write at 0xfffff008".
std::optional<uint32_t> bus_error_address(const std::string& line) {
  std::istringstream fields(line);
  std::string bus, error, op, at, address_text, rest;
  fields >> bus >> error >> op >> at >> address_text >> rest;
  if (bus != "bus" || error != "error:" || (op != "read" && op != "write") || at != "at" ||
      !rest.empty())
    return std::nullopt;
  bool unknown = false;
  const auto address = hex(address_text, unknown);
  if (!address || unknown) return std::nullopt;
  return address;
}

}  // namespace

Result<std::vector<LoggedAccess>> read_board_log(std::istream& in, const std::string& name,
                                                 uint32_t board,
                                                 std::optional<LoggedBusError>* bus_error) {
  std::vector<LoggedAccess> log;
  LineReader lines(in);
  for (;;) {
    auto read = lines.next();
    const uint64_t number = lines.number();
    if (!read) return Error{name + ":" + std::to_string(number) + ": " + read.error()};
    if (!read.value()) break;
    const std::string line(*read.value());
    // Once filled, the optional is left alone, so the first bus error stays. Such a line still
    // goes on to access_of, which passes over it because its first word is `bus`.
    if (bus_error && !*bus_error)
      if (const auto address = bus_error_address(line)) {
        const size_t first = line.find_first_not_of(" \t\r");
        *bus_error = LoggedBusError{*address, number,
                                    line.substr(first, line.find_last_not_of(" \t\r") + 1 - first)};
      }
    auto a = access_of(line, board);
    if (!a) return Error{name + ":" + std::to_string(number) + ": " + a.error()};
    if (!a.value()) continue;
    // Tested before the push, so a log of exactly 1048576 accesses is accepted and the next access
    // fails.
    if (log.size() == kMaxLoggedAccesses)
      return Error{name + ": more than " + std::to_string(kMaxLoggedAccesses) + " board accesses"};
    a.value()->line = number;
    log.push_back(std::move(*a.value()));
  }
  return log;
}

std::vector<uint32_t> switch_schedule(const std::vector<LoggedAccess>& log) {
  std::vector<uint32_t> reads;
  for (const LoggedAccess& a : log)
    if (!a.access.write && a.access.reg == core::BoardReg::fast_switch)
      reads.push_back(a.access.value);
  // Keeps the schedule from being empty: a log without a switch read gives {1}, the value that
  // selects the short delays.
  if (reads.empty()) reads.push_back(1);
  return reads;
}

}  // namespace bp::run
