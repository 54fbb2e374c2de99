// The three memory-initialisation formats. A last partial word, which no image has, is padded
// with zero bytes.
#include "build/meminit.hpp"

#include <vector>

#include "isa/isa.hpp"

namespace bp::build {

namespace {

// Turns the image's bytes into the text of three memory-initialisation formats, one 32-bit word
// per entry. Each public function first gathers the bytes through words(), lowest byte first, so
// that 78 56 34 12 becomes 12345678, and then adds its own framing and separators around the
// digits from put_word().
std::vector<uint32_t> words(std::span<const uint8_t> bin) {
  std::vector<uint32_t> w((bin.size() + 3) / 4, 0);
  for (size_t i = 0; i < bin.size(); ++i) w[i / 4] |= uint32_t{bin[i]} << (8 * (i % 4));
  return w;
}

void put_word(std::string& out, uint32_t w) { isa::append_hex(out, w, 8); }

}  // namespace

std::string hex_file(std::span<const uint8_t> bin) {
  std::string out;
  out.reserve(bin.size() / 4 * 9);
  for (const uint32_t w : words(bin)) {
    put_word(out, w);
    out += '\n';
  }
  return out;
}

std::string coe_file(std::span<const uint8_t> bin) {
  const std::vector<uint32_t> w = words(bin);
  std::string out = "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
  for (size_t i = 0; i < w.size(); ++i) {
    put_word(out, w[i]);
    // Commas stand between words; the last one is closed by the semicolon added on return.
    out += i + 1 < w.size() ? ",\n" : "";
  }
  return out + ";\n";
}

std::string mif_file(std::span<const uint8_t> bin) {
  const std::vector<uint32_t> w = words(bin);
  // The address column is as wide as the last index needs: 16 words end at index 15 and take one
  // digit, 17 end at 0x10 and take two. An empty image is tested first, because size() - 1 would
  // wrap.
  int digits = 1;
  while (digits < 8 && (w.size() > 0 ? w.size() - 1 : 0) >> (4 * digits)) ++digits;
  std::string out = "WIDTH=32;\nDEPTH=" + std::to_string(w.size()) +
                    ";\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n\nCONTENT BEGIN\n";
  out.reserve(out.size() + w.size() * (digits + 16));
  for (size_t i = 0; i < w.size(); ++i) {
    out += '\t';
    isa::append_hex(out, static_cast<uint32_t>(i), digits);
    out += " : ";
    put_word(out, w[i]);
    out += ";\n";
  }
  return out + "END;\n";
}

}  // namespace bp::build
