// Formatting of the trace lines, without the cost of a general formatter per line.
#include "run/trace.hpp"

#include <cerrno>

namespace bp::run {

namespace {
char* hex8(char* p, uint32_t v) {
  for (int i = 7; i >= 0; --i, v >>= 4) p[i] = "0123456789abcdef"[v & 15];
  return p + 8;
}
}  // namespace

void TraceWriter::reg(uint32_t pc, unsigned r, uint32_t value) {
  make_room();
  char* p = hex8(buf_.data() + used_, pc);
  *p++ = ' ', *p++ = 'r';
  if (r >= 10) *p++ = static_cast<char>('0' + r / 10);
  *p++ = static_cast<char>('0' + r % 10);
  *p++ = ' ';
  p = hex8(p, value);
  *p++ = '\n';
  used_ = static_cast<size_t>(p - buf_.data());
}

void TraceWriter::store(uint32_t pc, uint32_t address, uint32_t value) {
  make_room();
  char* p = hex8(buf_.data() + used_, pc);
  *p++ = ' ', *p++ = 'm', *p++ = ' ';
  p = hex8(p, address);
  *p++ = ' ';
  p = hex8(p, value);
  *p++ = '\n';
  used_ = static_cast<size_t>(p - buf_.data());
}

bool TraceWriter::flush() {
  errno = 0;
  if (used_) out_.write(buf_.data(), static_cast<std::streamsize>(used_));
  used_ = 0;
  out_.flush();
  // errno was cleared above: a number now is the failed write's, and the first one is kept.
  if (!out_ && error_ == 0) error_ = errno != 0 ? errno : EIO;
  return static_cast<bool>(out_);
}

}  // namespace bp::run
