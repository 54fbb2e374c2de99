// `bootprobe explain` from display words alone: the words of a core with slt unsigned name that
// model first, among the stuck bits that show the same words; a prefix, the last word, words no
// fault shows, the start-up's clear, and usage.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_run.hpp"
#include "core/core.hpp"
#include "image_files.hpp"
#include "run/run_image.hpp"

namespace bp::test {
namespace {

// The result display words of the default image on a core with these faults, as "0x..." text.
std::vector<std::string> words_of(const std::vector<std::string>& faults) {
  core::Options o;
  o.faults = core::parse_faults(faults).value();
  std::vector<std::string> words;
  for (const run::Routine& r :
       run::run_loaded(core::load_elf(default_image().elf).value(), o).routines) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08x", r.word);
    words.push_back(b);
  }
  return words;
}

Cli explain(const std::vector<std::string>& words, bool last = false) {
  std::vector<std::string> args = {"explain", default_elf()};
  args.insert(args.end(), words.begin(), words.end());
  if (last) args.push_back("--last");
  return bootprobe(args);
}

// The table's rows: fault name and the column after it.
std::vector<std::pair<std::string, std::string>> rows(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> r;
  std::istringstream in(out.substr(out.find("\n  fault ") + 1));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string fault, shows;
    f >> fault >> shows;
    r.emplace_back(fault, shows);
  }
  return r;
}

TEST(ExplainCmd, TheWordsOfACoreWithSltUnsigned) {
  const std::vector<std::string> words = words_of({"slt-unsigned"});
  ASSERT_EQ(words.size(), 36u);
  ASSERT_EQ(words[7], "0x08000007");
  const Cli c = explain(words);
  EXPECT_EQ(c.status, 0) << c.err;
  const auto r = rows(c.out);
  ASSERT_FALSE(r.empty()) << c.out;
  // The named model before the stuck bits that show the same words.
  EXPECT_EQ(r.front(), (std::pair<std::string, std::string>{"slt-unsigned", "whole"})) << c.out;
  EXPECT_NE(c.out.find("\n  slt-unsigned    whole  caught   8       src/inst/n8_slt.S:10 slt  "
                       "result 0x00000000 expected 0x00000001\n"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find(std::to_string(r.size()) + " of 1683 fault models and stuck bits show "),
            std::string::npos)
      << c.out;
  // Every fault listed shows exactly these words, checked by a run of its own.
  for (const auto& [fault, shows] : r) {
    EXPECT_EQ(shows, "whole") << fault;
    EXPECT_EQ(words_of({fault}), words) << fault;
  }
  for (const char* other : {"sltu-signed", "slti-unsigned", "stuck:sltu:0:1"})
    EXPECT_EQ(std::count_if(r.begin(), r.end(), [&](const auto& x) { return x.first == other; }), 0)
        << other;
  EXPECT_EQ(c.out.find("a core without fault"), std::string::npos);
}

TEST(ExplainCmd, PrefixesAndLastWords) {
  const std::vector<std::string> slt = words_of({"slt-unsigned"});
  // Up to routine 8's word, with the start-up's clear first: a prefix of slt-unsigned's words.
  std::vector<std::string> seen = {"0"};
  seen.insert(seen.end(), slt.begin(), slt.begin() + 8);
  const Cli p = explain(seen);
  EXPECT_EQ(p.status, 0) << p.err;
  const auto pr = rows(p.out);
  ASSERT_FALSE(pr.empty()) << p.out;
  EXPECT_EQ(pr.front(), (std::pair<std::string, std::string>{"slt-unsigned", "prefix"})) << p.out;
  EXPECT_EQ(p.out.rfind("display words: 0x01000001 ", 0), 0u) << "the clear left out: " << p.out;

  // The word the display rests on after one routine failed: every model failing one routine.
  const Cli l = explain({slt.back()}, true);
  EXPECT_EQ(l.status, 0) << l.err;
  const auto lr = rows(l.out);
  for (const char* one : {"slt-unsigned", "sltu-signed", "nor-as-or"})
    EXPECT_EQ(std::count(lr.begin(), lr.end(), std::pair<std::string, std::string>{one, "last"}), 1)
        << one << "\n"
        << l.out;
  // The pass word: the fault-free core shows it, and so does every fault the image misses.
  const Cli pass = explain({"24000024"}, true);
  EXPECT_EQ(pass.status, 0);
  EXPECT_NE(pass.out.find("\na core without fault shows them too (and more)\n"), std::string::npos)
      << pass.out;
  EXPECT_NE(pass.out.find("\n  jal-link-plus4 "), std::string::npos) << pass.out;
}

// The display left at the start-up's clear: the faults under which no routine reports.
TEST(ExplainCmd, NoRoutineReported) {
  const Cli c = explain({"0x00000000"}, true);
  ASSERT_EQ(c.out.rfind("display words: none after the start-up's clear\n", 0), 0u) << c.out;
  if (c.status == 1) return;  // none does, as it may be
  EXPECT_EQ(c.status, 0) << c.err;
  const auto r = rows(c.out);
  EXPECT_FALSE(r.empty()) << c.out;
  for (const auto& [fault, shows] : r) {
    EXPECT_EQ(shows, "whole") << fault;
    EXPECT_TRUE(words_of({fault}).empty()) << fault;
  }
}

TEST(ExplainCmd, NoneAndUsage) {
  const Cli none = explain({"0x99999999"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out,
            "display words: 0x99999999\nno fault model or stuck bit of 1683 shows these words\n");
  // Nine digits, with or without the prefix, and words that are no hex number at all.
  for (const auto& words : std::vector<std::vector<std::string>>{{},
                                                                 {"0x123456789"},
                                                                 {"000000001"},
                                                                 {"wxyz"},
                                                                 {"0x"},
                                                                 {"-1"},
                                                                 {"0x-1"},
                                                                 {"0x01000001", "--jobs"}}) {
    const Cli u = explain(words);
    EXPECT_EQ(u.status, 64) << u.err;
    EXPECT_NE(u.err.find("usage: bootprobe explain IMAGE WORD... [--last]"), std::string::npos);
  }
  EXPECT_EQ(bootprobe({"explain", "/nonexistent", "0x01000001"}).status, 65);
  // The words at the ends of their range are taken: the image is looked for, and missing.
  for (const char* word : {"0", "00000000", "ffffffff", "0XFFFFFFFF", "0x0"})
    EXPECT_EQ(bootprobe({"explain", "/nonexistent", word}).status, 65) << word;
}

}  // namespace
}  // namespace bp::test
