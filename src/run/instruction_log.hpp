// The instruction log: a line for each instruction the reference core executes, with what it read
// and wrote, between two bounds.
//   nnnnnnnnnn pppppppp wwwwwwww  DISASSEMBLY...............  EFFECTS
// n the instruction's number from 1 (right-aligned in ten columns), p its pc, w its word, the
// disassembly left-aligned in 26 columns, then the effects separated by single spaces:
//   the write      "rN=vvvvvvvv" (N decimal, 1-31), "hi=vvvvvvvv lo=vvvvvvvv" (mult and div),
//                  "hi=", "lo=", "c0rN=vvvvvvvv" (mtc0, rfe: the register after it), or "-"
//   a load         "load=aaaaaaaa:wwwwwwww" (its own address, the aligned word the bus returned)
//   a store        "store=aaaaaaaa:vvvvvvvv:e" (aligned address, bytes in lanes, byte enables)
//   an exception   "exception=NAME@pppppppp" (taken at pc p: the instruction's own, or the next)
//   a bus error    "bus-error" (the instruction did not complete; the run ends)
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/core.hpp"
#include "object/result.hpp"
#include "run/observe.hpp"

namespace bp::run {

// Where a log starts or ends: an instruction's number, a pc, or the code of a routine.
struct LogBound {
  enum class Kind : uint8_t { number, pc, routine } kind = Kind::number;
  uint64_t number = 0;
  uint32_t low = 0, high = 0;  // the pcs [low, high)

  bool holds(const Observed& e) const {
    if (kind == Kind::number) return e.number == number;
    return e.pc >= low && e.pc < high;
  }
};

// A decimal number is an instruction's number, 0x and hex digits a pc, anything else the name of
// a sized symbol of the image (a routine); or why not.
Result<LogBound> parse_log_bound(std::string_view option, std::string_view word,
                                 const core::Image& image);

// "nnnnnnnnnn pppppppp ..." for one record, without the newline.
std::string log_line(const Observed& e);

// The sink that writes the lines from the first instruction `from` holds (the first of all
// without it) to the last of the first stretch `to` holds from there (the end of the run without
// it), a few KiB at a time.
class LogWriter {
 public:
  LogWriter(std::ostream& out, std::optional<LogBound> from, std::optional<LogBound> to)
      : out_(out), from_(from), to_(to) {}
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;
  ~LogWriter() { flush(); }

  void operator()(const Observed& e);
  // False when the stream has failed, now or before.
  bool flush();
  int error() const { return error_; }

 private:
  std::ostream& out_;
  std::optional<LogBound> from_, to_;
  bool started_ = false, in_to_ = false, done_ = false;
  std::string buf_;
  int error_ = 0;
};

}  // namespace bp::run
