// The golden trace: one line per retired instruction that writes a register other than $zero or
// stores a word, in execution order, as a core's write-back stage would print it.
//   register write  "pppppppp rN vvvvvvvv"           (N in decimal, 1-31)
//   word store      "pppppppp m aaaaaaaa vvvvvvvv"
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

  void reg(uint32_t pc, unsigned r, uint32_t value);
  void store(uint32_t pc, uint32_t address, uint32_t value);
  // False when the stream has failed, now or before.
  bool flush();
  // The system's error number of the first failed write, once flush has seen it.
  int error() const { return error_; }

 private:
  static constexpr size_t kLine = 32;  // longer than any line
  void make_room() {
    if (used_ > buf_.size() - kLine) flush();
  }

  std::ostream& out_;
  std::array<char, 16 << 10> buf_;
  size_t used_ = 0;
  int error_ = 0;
};

// The step-loop policy that writes the trace.
struct TracePolicy {
  static constexpr bool kTrace = true;
  TraceWriter& writer;
  void on_write(uint32_t pc, unsigned r, uint32_t value) { writer.reg(pc, r, value); }
  void on_store(uint32_t pc, uint32_t address, uint32_t value) { writer.store(pc, address, value); }
};

}  // namespace bp::run
