// Little-endian appenders and the bounds-checked cursor.
#include "object/bytes.hpp"

#include <algorithm>

namespace bp::object {

// Writes little-endian integers to the end of a byte vector and reads them back through a cursor
// bound to its span. Reads go through bytes(), except cstr(), which checks for itself. A failure
// clears ok_ and nothing here sets it again, so later reads also yield zero or nothing.
void put16(std::vector<uint8_t>& b, uint16_t v) {
  const std::size_t at = b.size();
  b.resize(at + 2);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  const std::size_t at = b.size();
  b.resize(at + 4);
  set32(b, at, v);
}
void put32s(std::vector<uint8_t>& b, const std::vector<uint32_t>& words) {
  const std::size_t at = b.size();
  b.resize(at + 4 * words.size());
  uint8_t* p = b.data() + at;
  for (const uint32_t w : words) {
    p[0] = static_cast<uint8_t>(w), p[1] = static_cast<uint8_t>(w >> 8);
    p[2] = static_cast<uint8_t>(w >> 16), p[3] = static_cast<uint8_t>(w >> 24);
    p += 4;
  }
}

// The four bytes at `at` must already exist: the vector is neither grown nor checked here.
void set32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::optional<std::span<const uint8_t>> ByteCursor::bytes(uint64_t n) {
  // Comparing with the bytes left, instead of adding n to at_, keeps a huge n from wrapping.
  if (!ok_ || n > b_.size() - at_) {
    ok_ = false;
    return std::nullopt;
  }
  const auto s = b_.subspan(at_, n);
  at_ += n;
  return s;
}

uint64_t ByteCursor::take(unsigned n) {
  uint64_t v = 0;
  if (const auto s = bytes(n))
    for (size_t i = 0; i < n; ++i) v |= uint64_t{(*s)[i]} << (8 * i);
  return v;
}

uint64_t ByteCursor::uleb() {
  uint64_t v = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = u8();
    if (!ok_) return 0;
    // Bits beyond 64 are dropped: no field of a line program needs them.
    if (shift < 64) v |= uint64_t{byte & 0x7Fu} << shift;
    if (!(byte & 0x80)) return v;
  }
}

int64_t ByteCursor::sleb() {
  uint64_t v = 0;
  unsigned shift = 0;
  uint8_t byte = 0;
  do {
    byte = u8();
    if (!ok_) return 0;
    if (shift < 64) v |= uint64_t{byte & 0x7Fu} << shift;
    shift += 7;
  } while (byte & 0x80);
  // Bit 6 of the last byte is the sign: the single byte 0x7F leaves shift at 7, and filling from
  // bit 7 up gives -1.
  if (shift < 64 && (byte & 0x40)) v |= ~uint64_t{0} << shift;
  return static_cast<int64_t>(v);
}

std::string_view ByteCursor::cstr() {
  if (!ok_) return {};
  const auto rest = b_.subspan(at_);
  const auto nul = std::find(rest.begin(), rest.end(), uint8_t{0});
  if (nul == rest.end()) {
    ok_ = false;
    return {};
  }
  const auto n = static_cast<uint64_t>(nul - rest.begin());
  // The string is a view into the cursor's bytes, valid only as long as they are.
  const std::string_view s(reinterpret_cast<const char*>(rest.data()), n);
  at_ += n + 1;
  return s;
}

void ByteCursor::skip(uint64_t n) { bytes(n); }

ByteCursor ByteCursor::sub(uint64_t n) {
  const auto s = bytes(n);
  // Position 1 of an empty span is past its end, so this cursor starts out failed.
  return s ? ByteCursor(*s) : ByteCursor({}, 1);
}

}  // namespace bp::object
