// Reading a board log back: the lines `bootprobe run` prints for board accesses, as a board
// model, a simulation or a logic analyser script prints them, among any other lines.
//   write display    0xfffff010 0x08000007
//   read  switch     0xfffffff4 0x00000001
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "core/board.hpp"
#include "object/result.hpp"

namespace bp::run {

struct LoggedAccess {
  core::BoardAccess access;
  bool unknown = false;  // the value had X or Z digits (read as 0): it equals no reference value
  uint64_t line = 0;     // from 1
  std::string text;      // the line without surrounding whitespace
};

// A board model's "bus error: write at 0xfffff008" (or read), which ended its run.
struct LoggedBusError {
  uint32_t address = 0;
  uint64_t line = 0;
  std::string text;
};

// Far more than the image makes (79): a runaway core's log is cut there.
inline constexpr size_t kMaxLoggedAccesses = size_t{1} << 20;

// The accesses of the log in order. A line whose first word is `read` or `write` is an access
// and must be one: the operation, the register's name, its address and the value, each address
// and value 0x and eight hex digits; every other line is left aside. Fails naming the line of a
// malformed access, a register that is not at that address or not accessed that way, and a log
// with more than kMaxLoggedAccesses accesses.
// `board` is the page of the board registers, as the image's build put them.
// The first bus error line goes to `bus_error`, when given.
Result<std::vector<LoggedAccess>> read_board_log(
    std::istream& in, const std::string& name, uint32_t board,
    std::optional<LoggedBusError>* bus_error = nullptr);

// The values the fast-run switch read, in order, as core::Options::fast_switch takes them; the
// short delays when the log has no switch read.
std::vector<uint32_t> switch_schedule(const std::vector<LoggedAccess>& log);

}  // namespace bp::run
