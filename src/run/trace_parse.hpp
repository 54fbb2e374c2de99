// Reading a trace back line by line, as `compare` streams two of them: the trace writer's lines,
// with comment lines (#) and blank lines skipped and trailing whitespace tolerated.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

#include "object/result.hpp"
#include "run/line_reader.hpp"

namespace bp::run {

// The fields of an event in which a simulated core's trace had X or Z digits (read as 0): such a
// field differs from every value, its own included.
enum Unknown : uint8_t { kUnknownPc = 1, kUnknownAddress = 2, kUnknownValue = 4 };

// What one retired instruction's write is.
enum class EventKind : uint8_t {
  reg,           // a general register, 1 to 31
  hi,            // HI
  lo,            // LO
  cp0,           // a coprocessor 0 register, 0 to 31
  store,         // a store of a whole word
  narrow_store,  // a store of fewer than four byte lanes
};

// One retired instruction's write, made by name: TraceEvent::of_register(pc, 4, value), ...
struct TraceEvent {
  uint32_t pc = 0;
  EventKind kind = EventKind::reg;
  uint8_t reg = 0;       // a general or coprocessor 0 register's number; 0 for the others
  uint32_t address = 0;  // a store's aligned address
  uint32_t value = 0;    // a store's bytes in their lanes, zeros elsewhere
  uint8_t unknown = 0;   // Unknown flags
  uint8_t lanes = 0xF;   // a store's byte enables, bit k for the byte at address + k

  static TraceEvent of_register(uint32_t pc, unsigned r, uint32_t value);
  static TraceEvent of_hi(uint32_t pc, uint32_t value);
  static TraceEvent of_lo(uint32_t pc, uint32_t value);
  static TraceEvent of_cp0(uint32_t pc, unsigned r, uint32_t value);
  // A whole-word store with all four byte enables, a narrow store with fewer.
  static TraceEvent of_store(uint32_t pc, uint32_t address, uint32_t value, uint8_t lanes = 0xF);

  bool is_store() const { return kind == EventKind::store || kind == EventKind::narrow_store; }
  bool known_pc() const { return !(unknown & kUnknownPc); }
};

// Whether two events are the same write: every field equal and none with an unknown digit, so
// that an event with X or Z digits agrees with no event, not even itself.
bool agree(const TraceEvent& a, const TraceEvent& b);

// Eight hex digits of either case; an X or Z digit reads as 0 and sets `flag` in `unknown`.
std::optional<uint32_t> hex_word(std::string_view digits, uint8_t flag, uint8_t& unknown);

// The event of one line; nullopt for a comment or blank line; the reason for a malformed one.
Result<std::optional<TraceEvent>> parse_trace_line(std::string_view line);

// The events of a stream in order, never holding more than one line.
class TraceReader {
 public:
  explicit TraceReader(std::istream& in) : lines_(in) {}

  struct Line {
    TraceEvent event;
    uint64_t number = 0;  // from 1, counting comment and blank lines
  };
  // The next event; nullopt at the end of the stream; an error naming the line number for a
  // malformed line or a read error.
  Result<std::optional<Line>> next();

  uint64_t lines() const { return lines_.number(); }  // lines read so far
  // The text of the last event's line without trailing whitespace, until the next call.
  std::string_view text() const { return text_; }

 private:
  LineReader lines_;
  std::string_view text_;
};

}  // namespace bp::run
