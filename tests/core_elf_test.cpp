// The reference core's ELF loader: what it accepts, how it places segments, and that every
// malformed file is refused with a reason instead of being trusted.
#include <gtest/gtest.h>

#include <functional>

#include "core/image.hpp"
#include "core_images.hpp"

namespace bp::test {
namespace {

void set16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = v >> 8; }
void set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr size_t kPh = 52, kPhSize = 32;  // where the writer puts the program headers
constexpr size_t kOffset = 4, kVaddr = 8, kPaddr = 12, kFilesz = 16, kMemsz = 20;

std::vector<uint8_t> two_segments() {
  return make_elf({1, 2, 3, 4}, {{0x80000000, 0xBFC00010, {5, 6}}},
                  {symbol("test_finish", 0xBFC00008),
                   symbol("n1_lui_test", 0xBFC00004, 8, elf::STB_GLOBAL, elf::STT_FUNC)});
}

TEST(ElfLoad, ReadsEntrySegmentsAndSymbols) {
  auto r = core::load_elf(two_segments());
  ASSERT_TRUE(r) << r.error();
  const core::Image& img = r.value();
  EXPECT_EQ(img.entry, 0xBFC00000u);
  ASSERT_EQ(img.segments.size(), 2u);
  const core::Segment& code = img.segments[0];
  EXPECT_EQ(code.vaddr, 0xBFC00000u);
  EXPECT_EQ(code.region, core::Region::boot);
  EXPECT_EQ(code.offset, 0u);
  EXPECT_EQ(code.bytes, bytes_of({1, 2, 3, 4}));
  // Data lives at its load address behind the code, not in RAM.
  const core::Segment& data = img.segments[1];
  EXPECT_EQ(data.vaddr, 0x80000000u);
  EXPECT_EQ(data.region, core::Region::boot);
  EXPECT_EQ(data.offset, 0x10u);
  EXPECT_EQ(img.boot_bytes, 0x10000u);

  const object::Symbol* f = img.find("n1_lui_test");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->value, 0xBFC00004u);
  EXPECT_EQ(f->size, 8u);
  EXPECT_EQ(f->type, elf::STT_FUNC);
  EXPECT_EQ(f->bind, elf::STB_GLOBAL);
  ASSERT_NE(img.find("test_finish"), nullptr);
  EXPECT_EQ(img.find("test_finish")->bind, elf::STB_LOCAL);
  EXPECT_EQ(img.find("nothing"), nullptr);
}

TEST(ElfLoad, PlacesRamSegmentsAndSizesBootMemory) {
  std::vector<uint32_t> big(0x10001 / 4 + 1, 0);  // just over one granule
  auto r = core::load_elf(make_elf(big, {{0x80001000, 0x80001000, {7}}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r.value().boot_bytes, 0x20000u);
  EXPECT_EQ(r.value().segments[1].region, core::Region::ram);
  EXPECT_EQ(r.value().segments[1].offset, 0x1000u);
  // kseg1 addresses name the same RAM.
  auto k1 = core::load_elf(make_elf({0}, {{0xA0002000, 0xA0002000, {7}}}));
  ASSERT_TRUE(k1) << k1.error();
  EXPECT_EQ(k1.value().segments[1].offset, 0x2000u);
}

TEST(ElfLoad, RefusesMalformedFiles) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* reason;
  };
  const uint32_t ph1 = kPh + kPhSize;
  const std::vector<Case> cases = {
      {"empty file", [](auto& b) { b.clear(); }, "not an ELF file"},
      {"truncated header", [](auto& b) { b.resize(40); }, "truncated ELF header"},
      {"header cut inside its last field", [](auto& b) { b.resize(51); }, "truncated ELF header"},
      {"unknown identification version", [](auto& b) { b[6] = 2; }, "unknown ELF version"},
      {"bad magic", [](auto& b) { b[1] = 'X'; }, "not an ELF file"},
      {"64-bit class", [](auto& b) { b[4] = 2; }, "not a 32-bit ELF file"},
      {"big-endian", [](auto& b) { b[5] = 2; }, "not a little-endian ELF file"},
      {"relocatable", [](auto& b) { set16(b, 16, 1); }, "not an executable ELF file"},
      {"wrong machine", [](auto& b) { set16(b, 18, 3); }, "not a MIPS ELF file (machine 3)"},
      {"no program headers", [](auto& b) { set16(b, 44, 0); }, "no loadable segment"},
      {"program header entries too small", [](auto& b) { set16(b, 42, 31); },
       "program header entries too small"},
      {"no load segment", [=](auto& b) { set32(b, kPh, 6), set32(b, ph1, 6); },
       "no loadable segment"},
      {"program headers past end", [](auto& b) { set32(b, 28, uint32_t(b.size() - 40)); },
       "program headers past the end of file"},
      {"segment offset past end", [](auto& b) { set32(b, kPh + kOffset, 0xFFFFFFF0u); },
       "segment at 0xbfc00000 lies past the end of file"},
      {"huge sizes",
       [](auto& b) { set32(b, kPh + kFilesz, 0xFFFFFFFFu), set32(b, kPh + kMemsz, 0xFFFFFFFFu); },
       "segment at 0xbfc00000 lies past the end of file"},
      {"file bytes beyond memory", [](auto& b) { set32(b, kPh + kMemsz, 4); },
       "segment at 0xbfc00000 has more file bytes than memory"},
      {"overlapping segments", [=](auto& b) { set32(b, ph1 + kPaddr, 0xBFC0000C); },
       "segments at 0xbfc00000 and 0x80000000 overlap"},
      {"mapped address", [](auto& b) { set32(b, kPh + kVaddr, 0x00400000); },
       "segment at 0x00400000 is not in kseg0/kseg1"},
      {"crosses the end of kseg1", [](auto& b) { set32(b, kPh + kVaddr, 0xBFFFFFF8); },
       "segment at 0xbffffff8 is not in kseg0/kseg1"},
      {"neither boot nor RAM", [](auto& b) { set32(b, kPh + kVaddr, 0xB0000000); },
       "segment at 0xb0000000 is neither in boot memory nor in RAM"},
      {"RAM segment past RAM",
       [=](auto& b) { set32(b, ph1 + kVaddr, 0x800FFFFC), set32(b, ph1 + kPaddr, 0); },
       "segment at 0x800ffffc runs past the end of RAM"},
      {"load address past boot memory", [=](auto& b) { set32(b, ph1 + kPaddr, 0xBFFFFFFC); },
       "segment loaded at 0xbffffffc runs past the end of boot memory"},
      {"section headers past end", [](auto& b) { set32(b, 32, uint32_t(b.size() - 8)); },
       "section headers past the end of file"},
  };
  for (const Case& c : cases) {
    auto bytes = two_segments();
    c.spoil(bytes);
    auto r = core::load_elf(bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.reason) << c.what;
  }
}

// The section headers stand at the end of the file, so every shorter prefix must be refused.
TEST(ElfLoad, EveryTruncationIsRefused) {
  const auto whole = two_segments();
  for (size_t n = 0; n < whole.size(); ++n) {
    const std::vector<uint8_t> prefix(whole.begin(), whole.begin() + n);
    EXPECT_FALSE(core::load_elf(prefix)) << "prefix of " << n << " bytes";
  }
}

TEST(ElfLoad, RefusesSymbolNamesOutsideTheirStrings) {
  auto bytes = two_segments();
  auto r = core::load_elf(bytes);
  ASSERT_TRUE(r);
  // Find the first named symbol's st_name by its string and point it far away.
  const uint32_t shoff = bytes[32] | bytes[33] << 8 | bytes[34] << 16 | bytes[35] << 24;
  const uint16_t shnum = bytes[48] | bytes[49] << 8;
  for (uint32_t i = 0; i < shnum; ++i) {
    const size_t sh = shoff + i * 40;
    if (bytes[sh + 4] != 2) continue;  // SHT_SYMTAB
    const uint32_t off = bytes[sh + 16] | bytes[sh + 17] << 8 | bytes[sh + 18] << 16;
    set32(bytes, off + 16, 0x7FFFFFFF);  // second entry, after the null symbol
  }
  auto bad = core::load_elf(bytes);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "symbol name outside the string table");
}

// Random corruption of a valid file may be accepted or refused, but never read out of bounds
// (run under a sanitizer to see the difference); accepted files must be placed in memory.
TEST(ElfLoad, CorruptedFilesAreHandled) {
  const auto whole = two_segments();
  uint32_t x = 12345;
  auto next = [&] { return x = x * 1103515245u + 12345u; };
  for (int i = 0; i < 3000; ++i) {
    auto b = whole;
    // Two bytes among the headers, two anywhere (the section headers are at the end).
    for (size_t k = 0; k < 4; ++k)
      b[(next() >> 8) % (k < 2 ? 200 : b.size())] = static_cast<uint8_t>(next() >> 16);
    auto r = core::load_elf(b);
    if (!r) {
      EXPECT_FALSE(r.error().empty());
      continue;
    }
    for (const core::Segment& s : r.value().segments) {
      const uint64_t end = uint64_t{s.offset} + s.memsz;
      EXPECT_LE(end, s.region == core::Region::boot ? r.value().boot_bytes : 1u << 20);
      EXPECT_LE(s.bytes.size(), s.memsz);
    }
  }
}

}  // namespace
}  // namespace bp::test
