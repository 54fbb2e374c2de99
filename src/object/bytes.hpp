// Little-endian bytes both ways: the appenders the writers put records with, and the
// bounds-checked cursor every reader of a file's own records goes through.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace bp::object {

// Little-endian appenders used by the section builders, and the patch of a length or offset
// that is known only once what follows it is written.
void put16(std::vector<uint8_t>& b, uint16_t v);
void put32(std::vector<uint8_t>& b, uint32_t v);
void put32s(std::vector<uint8_t>& b, const std::vector<uint32_t>& words);
void set32(std::vector<uint8_t>& b, std::size_t at, uint32_t v);

// Little-endian reads that never leave their bytes: a read past the end yields 0 and marks the
// cursor failed, so that a reader checks once per record instead of once per field.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes, uint64_t at = 0)
      : b_(bytes), at_(at), ok_(at <= bytes.size()) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  uint64_t u64() { return take(8); }
  uint64_t uleb();
  int64_t sleb();
  std::string_view cstr();  // up to its NUL, which is skipped; a missing NUL fails
  void skip(uint64_t n);
  // The next `n` bytes; this cursor moves past them. Nothing when fewer remain, and the cursor
  // fails.
  std::optional<std::span<const uint8_t>> bytes(uint64_t n);
  // A cursor over the next `n` bytes; this one moves past them.
  ByteCursor sub(uint64_t n);

  bool ok() const { return ok_; }
  bool at_end() const { return !ok_ || at_ >= b_.size(); }
  uint64_t pos() const { return at_; }
  uint64_t remaining() const { return ok_ ? b_.size() - at_ : 0; }

 private:
  uint64_t take(unsigned n);

  std::span<const uint8_t> b_;
  uint64_t at_ = 0;
  bool ok_ = true;
};

}  // namespace bp::object
