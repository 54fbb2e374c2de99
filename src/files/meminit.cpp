// The three memory-initialisation formats. A last partial word, which no image has, is padded
// with zero bytes. Every row of a format has the same width, so rows are written in blocks.
#include "files/meminit.hpp"

#include <algorithm>

#include "isa/isa.hpp"

namespace bp::files {

namespace {

std::size_t word_count(std::span<const uint8_t> bin) { return (bin.size() + 3) / 4; }

uint32_t word_at(std::span<const uint8_t> bin, std::size_t k) {
  const uint8_t* b = bin.data() + 4 * k;
  if (4 * k + 4 <= bin.size())
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  uint32_t w = 0;
  for (std::size_t i = 0; 4 * k + i < bin.size(); ++i) w |= uint32_t{b[i]} << (8 * i);
  return w;
}

constexpr std::size_t kBlock = 4096;  // rows put together between two sink boundaries

// Writes one row per word, `width` characters each, by `put(p, k)`, a block at a time.
template <class Put>
void rows(TextSink& sink, std::size_t count, std::size_t width, Put put) {
  std::string& out = sink.text();
  for (std::size_t k = 0; k < count;) {
    const std::size_t n = std::min(kBlock, count - k);
    const std::size_t at = out.size();
    out.resize(at + n * width);
    char* p = out.data() + at;
    for (const std::size_t end = k + n; k < end; ++k, p += width) put(p, k);
    sink.boundary();
  }
}

}  // namespace

void hex_file(TextSink& sink, std::span<const uint8_t> bin) {
  rows(sink, word_count(bin), 9,
       [&](char* p, std::size_t k) { *isa::put_hex(p, word_at(bin, k)) = '\n'; });
  sink.finish();
}

void coe_file(TextSink& sink, std::span<const uint8_t> bin) {
  const std::size_t n = word_count(bin);
  sink.text() += "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
  rows(sink, n, 10, [&](char* p, std::size_t k) {
    p = isa::put_hex(p, word_at(bin, k));
    p[0] = k + 1 < n ? ',' : ';';
    p[1] = '\n';
  });
  if (n == 0) sink.text() += ";\n";
  sink.finish();
}

void mif_file(TextSink& sink, std::span<const uint8_t> bin) {
  const std::size_t n = word_count(bin);
  int digits = 1;
  while (digits < 8 && (n > 0 ? n - 1 : 0) >> (4 * digits)) ++digits;
  std::string& head = sink.text();
  head += "WIDTH=32;\nDEPTH=";
  head += std::to_string(n);
  head += ";\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n\nCONTENT BEGIN\n";
  // "\t" address " : " word ";\n"
  rows(sink, n, static_cast<std::size_t>(digits) + 14, [&](char* p, std::size_t k) {
    *p++ = '\t';
    p = isa::put_hex(p, static_cast<uint32_t>(k), digits);
    *p++ = ' ', *p++ = ':', *p++ = ' ';
    p = isa::put_hex(p, word_at(bin, k));
    *p++ = ';', *p = '\n';
  });
  sink.text() += "END;\n";
  sink.finish();
}

namespace {

// The text of a writer that goes to a sink, kept whole.
std::string whole(void (*writer)(TextSink&, std::span<const uint8_t>),
                  std::span<const uint8_t> bin) {
  TextSink s;
  writer(s, bin);
  return s.take();
}

}  // namespace

std::string hex_file(std::span<const uint8_t> bin) { return whole(hex_file, bin); }
std::string coe_file(std::span<const uint8_t> bin) { return whole(coe_file, bin); }
std::string mif_file(std::span<const uint8_t> bin) { return whole(mif_file, bin); }

}  // namespace bp::files
