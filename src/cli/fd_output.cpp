// Output written with write(2), its first failure kept.
#include "cli/fd_output.hpp"

#include <unistd.h>

#include <cerrno>

namespace bp::cli {

namespace {
// Gathers output in a 64 KiB buffer and passes it to write(2). drain() hands the buffered
// characters to put() when space runs out, on a flush and at finish(); blocks too large for the
// free space go to put() directly. The first error stays in error_, and from then on put() writes
// nothing and returns false.
constexpr std::size_t kBuffer = std::size_t{1} << 16;
}  // namespace

FdOutput::FdOutput(int fd) : fd_(fd) {
  buffer_.resize(kBuffer);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

FdOutput::~FdOutput() { drain(); }

bool FdOutput::put(const char* s, std::size_t n) {
  // After a failure the rest is dropped: the command goes on to its end, and says so there.
  while (error_ == 0 && n > 0) {
    const ssize_t w = ::write(fd_, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno; EIO keeps error_ nonzero, which ends the loop.
      error_ = w < 0 && errno != 0 ? errno : EIO;
      break;
    }
    s += w;
    n -= static_cast<std::size_t>(w);
  }
  return error_ == 0;
}

bool FdOutput::drain() {
  const bool ok = put(pbase(), static_cast<std::size_t>(pptr() - pbase()));
  // The buffer is emptied after a failure too, so later output still finds room.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return ok;
}

FdOutput::int_type FdOutput::overflow(int_type c) {
  if (!drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int FdOutput::sync() { return drain() ? 0 : -1; }

std::streamsize FdOutput::xsputn(const char* s, std::streamsize n) {
  const auto size = static_cast<std::size_t>(n);
  if (size <= static_cast<std::size_t>(epptr() - pptr())) {
    traits_type::copy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
  }
  // Draining first keeps the order: with 536 bytes free, a block of 600 follows what was buffered
  // before it.
  if (!drain() || !put(s, size)) return 0;
  return n;
}

int FdOutput::finish() {
  drain();
  return error_;
}

}  // namespace bp::cli
