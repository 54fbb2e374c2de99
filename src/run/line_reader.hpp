// Lines of a text input read into a fixed buffer: a trace or a board log is never held whole, and
// a line without an end (`/dev/zero`) is refused at its limit rather than read into the memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

#include "object/result.hpp"

namespace bp::run {

class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 256;  // far beyond any trace or board-log line

  explicit LineReader(std::istream& in) : in_(in) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its newline, valid until the next call; nullopt at the end of the
  // input; "line too long", or the system's reason for a read error, of line number().
  Result<std::optional<std::string_view>> next();

  uint64_t number() const { return number_; }  // lines read so far, from 1

 private:
  std::istream& in_;
  uint64_t number_ = 0;
  char buf_[kMaxLine + 1];  // and the closing zero
};

}  // namespace bp::run
