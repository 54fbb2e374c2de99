// Bounded line reading for the text inputs of compare and check.
#include "run/line_reader.hpp"

#include <cerrno>

#include "run/system_reason.hpp"

namespace bp::run {

Result<std::optional<std::string_view>> LineReader::next() {
  errno = 0;
  in_.getline(buf_, sizeof buf_);
  const auto got = static_cast<std::size_t>(in_.gcount());
  if (in_.bad()) {
    ++number_;
    return Error{system_reason(errno)};
  }
  if (in_.fail()) {
    if (got == 0 && in_.eof()) return std::optional<std::string_view>{};
    ++number_;
    return Error{"line too long"};
  }
  ++number_;
  // gcount counts the newline that getline consumed but did not store.
  const std::size_t length = in_.eof() ? got : got - 1;
  return std::optional<std::string_view>{std::string_view(buf_, length)};
}

}  // namespace bp::run
