// The golden trace: a line for each write of a retired instruction, in execution order, as a
// core's write-back stage would print it.
//   register write  "pppppppp rN vvvvvvvv"           (N in decimal, 1-31)
//   HI or LO write  "pppppppp hi vvvvvvvv", "pppppppp lo vvvvvvvv" (mult and div: hi, then lo)
//   word store      "pppppppp m aaaaaaaa vvvvvvvv"
//   narrower store  "pppppppp m aaaaaaaa vvvvvvvv e" (aligned address, the stored bytes in their
//                   lanes and zeros elsewhere, e the byte enables: bit k for lane k, one hex digit)
//   mtc0, rfe       "pppppppp c0rN vvvvvvvv"         (N in decimal: the register after the write)
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

namespace bp::run {

// Formats the lines into a buffer and hands it to the stream a few KiB at a time.
class TraceWriter {
 public:
  explicit TraceWriter(std::ostream& out) : out_(out) {}
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;
  ~TraceWriter() { flush(); }

  void reg(uint32_t pc, unsigned r, uint32_t value);  // kHi and kLo for HI and LO
  void store(uint32_t pc, uint32_t address, uint32_t value, uint32_t lanes = ~0u);
  void cp0(uint32_t pc, unsigned r, uint32_t value);
  // False when the stream has failed, now or before.
  bool flush();
  // The system's error number of the first failed write, once flush has seen it.
  int error() const { return error_; }

 private:
  static constexpr size_t kLine = 40;  // longer than any line
  template <class Put>
  void line(uint32_t pc, uint32_t value, Put put);
  void make_room() {
    if (used_ > buf_.size() - kLine) flush();
  }

  std::ostream& out_;
  std::array<char, 16 << 10> buf_;
  size_t used_ = 0;
  int error_ = 0;
};

// The byte enables of a store's lanes (bit k for the byte lane k) and back.
constexpr uint8_t byte_enables(uint32_t lanes) {
  uint8_t enables = 0;
  for (unsigned k = 0; k < 4; ++k) enables |= static_cast<uint8_t>(((lanes >> (8 * k)) & 1) << k);
  return enables;
}
constexpr uint32_t lanes_of(uint8_t enables) {
  uint32_t lanes = 0;
  for (unsigned k = 0; k < 4; ++k) lanes |= (enables >> k & 1u) * (0xFFu << (8 * k));
  return lanes;
}

// The step-loop policy that writes the trace.
struct TracePolicy {
  static constexpr bool kTrace = true;
  TraceWriter& writer;
  void on_write(uint32_t pc, unsigned r, uint32_t value) { writer.reg(pc, r, value); }
  void on_store(uint32_t pc, uint32_t address, uint32_t value, uint32_t lanes) {
    writer.store(pc, address, value, lanes);
  }
  void on_cp0(uint32_t pc, unsigned r, uint32_t value) { writer.cp0(pc, r, value); }
};

}  // namespace bp::run
