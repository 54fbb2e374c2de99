// The memory-initialisation files of the default image, each parsed back by the rules of its
// format and compared word for word with image.bin.
#include "files/meminit.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "files/image_build.hpp"

namespace bp::test {
namespace {

// The image is built on the first call and kept for the whole run, so the tests share one build
// and the returned reference stays valid.
const std::vector<uint8_t>& bin() {
  static const std::vector<uint8_t> b = files::build_image().bin;
  return b;
}

// Bytes are joined little-endian: 78 56 34 12 gives 0x12345678. Each byte is widened to uint32_t
// first, since shifting a promoted int left by 24 could reach the sign bit. One to three bytes
// left over at the end are dropped, not padded.
std::vector<uint32_t> words_of(const std::vector<uint8_t>& b) {
  std::vector<uint32_t> w;
  for (size_t i = 0; i + 4 <= b.size(); i += 4)
    w.push_back(uint32_t{b[i]} | uint32_t{b[i + 1]} << 8 | uint32_t{b[i + 2]} << 16 |
                uint32_t{b[i + 3]} << 24);
  return w;
}

// A newline at the very end adds no empty last entry, so back() is the last written line, while
// blank lines in between are kept.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

const std::regex kWord("[0-9a-f]{8}");

uint32_t word(const std::string& digits) {
  return static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
}

TEST(MemInit, HexFileIsOneWordALine) {
  const std::string text = files::hex_file(bin());
  ASSERT_FALSE(text.empty());
  // Checked on the raw text because lines() gives the same result with or without the last
  // newline.
  EXPECT_EQ(text.back(), '\n');
  std::vector<uint32_t> got;
  for (const std::string& l : lines(text)) {
    ASSERT_TRUE(std::regex_match(l, kWord)) << l;
    got.push_back(word(l));
  }
  EXPECT_EQ(got, words_of(bin()));
  // A fixed value pins the byte order without relying on words_of.
  EXPECT_EQ(got.front(), 0x0BF000E3u);  // the reset jump
}

TEST(MemInit, CoeFileIsTheVectorOfWords) {
  const std::vector<std::string> l = lines(files::coe_file(bin()));
  // Two header lines and at least one word, so the indexing below stays in range.
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "memory_initialization_radix=16;");
  EXPECT_EQ(l[1], "memory_initialization_vector=");
  std::vector<uint32_t> got;
  const std::regex entry("([0-9a-f]{8})([,;])");
  for (size_t i = 2; i < l.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[i], m, entry)) << "line " << i + 1 << ": " << l[i];
    got.push_back(word(m[1]));
    // Comparing the two conditions catches both slips: a semicolon before the last line and a
    // comma on it.
    EXPECT_EQ(m[2] == ";", i + 1 == l.size()) << "only the last word ends the vector";
  }
  EXPECT_EQ(got, words_of(bin()));
}

TEST(MemInit, MifFileListsEveryWordAddress) {
  const std::vector<std::string> l = lines(files::mif_file(bin()));
  const std::vector<uint32_t> want = words_of(bin());
  const std::vector<std::string> head = {"WIDTH=32;",
                                         "DEPTH=" + std::to_string(want.size()) + ";",
                                         "",
                                         "ADDRESS_RADIX=HEX;",
                                         "DATA_RADIX=HEX;",
                                         "",
                                         "CONTENT BEGIN"};
  ASSERT_GT(l.size(), head.size() + 1);
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + head.size()), head);
  EXPECT_EQ(l.back(), "END;");
  std::vector<uint32_t> got;
  // Any leading space and any number of address digits pass here; the exact tab and width are
  // pinned in SmallImagesPinnedWhole.
  const std::regex entry("\\s*([0-9a-f]+) : ([0-9a-f]{8});");
  for (size_t i = head.size(); i + 1 < l.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l[i], m, entry)) << l[i];
    // Before the push, got.size() is the index of this word, so the second entry must say 1, not
    // the byte address 4.
    EXPECT_EQ(word(m[1]), got.size()) << "word addresses count up from 0";
    got.push_back(word(m[2]));
  }
  EXPECT_EQ(got, want);
}

// Small images pinned whole in all three formats: a last partial word padded with zeros, no
// word at all, and the depths at which the MIF's addresses take a second digit (16 words need
// one, 17 two). A separator, a radix line or an address width off by one shows here.
TEST(MemInit, SmallImagesPinnedWhole) {
  const std::vector<uint8_t> five = {0x78, 0x56, 0x34, 0x12, 0xAB};
  EXPECT_EQ(files::hex_file(five), "12345678\n000000ab\n");
  EXPECT_EQ(
      files::coe_file(five),
      "memory_initialization_radix=16;\nmemory_initialization_vector=\n12345678,\n000000ab;\n");
  const std::string mif_head = "WIDTH=32;\nDEPTH=";
  const std::string mif_radix = ";\n\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n\nCONTENT BEGIN\n";
  EXPECT_EQ(files::mif_file(five),
            mif_head + "2" + mif_radix + "\t0 : 12345678;\n\t1 : 000000ab;\nEND;\n");

  // With no words the hex text is empty, the COE vector still needs its closing semicolon, and the
  // MIF goes straight from its header to END.
  EXPECT_EQ(files::hex_file({}), "");
  EXPECT_EQ(files::coe_file({}),
            "memory_initialization_radix=16;\nmemory_initialization_vector=\n;\n");
  EXPECT_EQ(files::mif_file({}), mif_head + "0" + mif_radix + "END;\n");

  for (const std::size_t words : {16u, 17u}) {
    std::vector<uint8_t> b(4 * words, 0);
    // The last byte is the top byte of the last word, which makes that word c0000000 and tells its
    // line from the zero ones.
    b.back() = 0xC0;
    const std::vector<std::string> l = lines(files::mif_file(b));
    ASSERT_EQ(l.size(), 7 + words + 1);
    EXPECT_EQ(l[1], "DEPTH=" + std::to_string(words) + ";");
    EXPECT_EQ(l[7], words == 16 ? "\t0 : 00000000;" : "\t00 : 00000000;");
    // Seven header lines put address n at l[7 + n], so the last word is at l[6 + words]: l[22]
    // holds address f for 16 words, l[23] holds 10 for 17.
    EXPECT_EQ(l[6 + words], words == 16 ? "\tf : c0000000;" : "\t10 : c0000000;");
  }
}

}  // namespace
}  // namespace bp::test
