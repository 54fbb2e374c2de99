// Formatting of the trace lines, without the cost of a general formatter per line.
#include "run/trace.hpp"

#include <cerrno>

#include "core/slot.hpp"

namespace bp::run {

namespace {
char* hex8(char* p, uint32_t v) {
  for (int i = 7; i >= 0; --i, v >>= 4) p[i] = "0123456789abcdef"[v & 15];
  return p + 8;
}
char* dec2(char* p, unsigned n) {
  if (n >= 10) *p++ = static_cast<char>('0' + n / 10);
  *p++ = static_cast<char>('0' + n % 10);
  return p;
}
}  // namespace

// "pppppppp NAME vvvvvvvv", NAME written by `put`.
template <class Put>
void TraceWriter::line(uint32_t pc, uint32_t value, Put put) {
  make_room();
  char* p = hex8(buf_.data() + used_, pc);
  *p++ = ' ';
  p = put(p);
  *p++ = ' ';
  p = hex8(p, value);
  *p++ = '\n';
  used_ = static_cast<size_t>(p - buf_.data());
}

void TraceWriter::reg(uint32_t pc, unsigned r, uint32_t value) {
  line(pc, value, [&](char* p) {
    if (r == core::kHi || r == core::kLo) {
      *p++ = r == core::kHi ? 'h' : 'l', *p++ = r == core::kHi ? 'i' : 'o';
      return p;
    }
    *p++ = 'r';
    return dec2(p, r);
  });
}

void TraceWriter::cp0(uint32_t pc, unsigned r, uint32_t value) {
  line(pc, value, [&](char* p) {
    *p++ = 'c', *p++ = '0', *p++ = 'r';
    return dec2(p, r);
  });
}

void TraceWriter::store(uint32_t pc, uint32_t address, uint32_t value, uint32_t lanes) {
  line(pc, value, [&](char* p) {
    *p++ = 'm', *p++ = ' ';
    return hex8(p, address);
  });
  if (lanes == ~0u) return;
  buf_[used_ - 1] = ' ';
  buf_[used_++] = "0123456789abcdef"[byte_enables(lanes)];
  buf_[used_++] = '\n';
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
