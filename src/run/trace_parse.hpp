// Reading a trace back line by line, as `compare` streams two of them: the trace writer's lines,
// with comment lines (#) and blank lines skipped and trailing whitespace tolerated.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

#include "object/result.hpp"

namespace bp::run {

// The fields of an event in which a simulated core's trace had X or Z digits (read as 0): such an
// event equals none that the reference core writes.
enum Unknown : uint8_t { kUnknownPc = 1, kUnknownAddress = 2, kUnknownValue = 4 };

// Coprocessor 0 register N is register kCp0Base + N of an event.
inline constexpr uint8_t kCp0Base = 64;

// One retired instruction's write: a register (1 to 31, core::kHi and core::kLo for HI and LO,
// kCp0Base + N for coprocessor 0 register N) or a store (its aligned address, and the byte
// enables of the lanes it wrote).
struct TraceEvent {
  uint32_t pc = 0;
  bool store = false;
  uint8_t reg = 0;
  uint32_t address = 0;
  uint32_t value = 0;
  uint8_t unknown = 0;  // Unknown flags
  uint8_t lanes = 0xF;  // stores: the byte enables, bit k for the byte at address + k

  bool operator==(const TraceEvent&) const = default;
};

// Eight hex digits of either case; an X or Z digit reads as 0 and sets `flag` in `unknown`.
std::optional<uint32_t> hex_word(std::string_view digits, uint8_t flag, uint8_t& unknown);

// The event of one line; nullopt for a comment or blank line; the reason for a malformed one.
Result<std::optional<TraceEvent>> parse_trace_line(std::string_view line);

// The events of a stream in order, never holding more than one line.
class TraceReader {
 public:
  explicit TraceReader(std::istream& in) : in_(in) {}

  struct Line {
    TraceEvent event;
    uint64_t number = 0;  // from 1, counting comment and blank lines
  };
  // The next event; nullopt at the end of the stream; an error naming the line number for a
  // malformed line or a read error.
  Result<std::optional<Line>> next();

  uint64_t lines() const { return number_; }  // lines read so far
  // The text of the last event's line without trailing whitespace, until the next call.
  std::string_view text() const { return text_; }

 private:
  static constexpr size_t kMaxLine = 256;  // far beyond any trace line
  std::istream& in_;
  uint64_t number_ = 0;
  char buf_[kMaxLine + 2];
  std::string_view text_;
};

}  // namespace bp::run
