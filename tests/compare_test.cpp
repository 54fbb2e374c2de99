// `bootprobe compare` on traces of the default image: agreement, a changed value, a missing line,
// a trace that ends early, malformed lines, an empty golden trace, with and without the image; and
// the line parser.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_run.hpp"
#include "core/core.hpp"
#include "image_files.hpp"
#include "run/run_image.hpp"
#include "run/trace.hpp"
#include "run/trace_parse.hpp"

namespace bp::test {
namespace {

TEST(TraceLine, ParsesTheWriterFormat) {
  using E = run::TraceEvent;
  const std::pair<const char*, std::optional<E>> good[] = {
      {"bfc0038c r4 fffff008", E{0xBFC0038C, false, 4, 0, 0xFFFFF008}},
      {"bfc003ac m fffff008 00000002", E{0xBFC003AC, true, 0, 0xFFFFF008, 2}},
      {"BFC0038C r31 FFFFF008 \t\r", E{0xBFC0038C, false, 31, 0, 0xFFFFF008}},
      {"  bfc0038c\tr4  fffff008", E{0xBFC0038C, false, 4, 0, 0xFFFFF008}},
      {"# a comment", std::nullopt},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
  };
  for (const auto& [text, event] : good) {
    auto r = run::parse_trace_line(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    EXPECT_EQ(r.value(), event) << text;
  }
  const char* bad[] = {
      "bfc038c r4 fffff008",
      "bfc0038cc r4 fffff008",
      "bfc0038c r0 fffff008",
      "bfc0038c r32 fffff008",
      "bfc0038c r04 fffff008",
      "bfc0038c x fffff008",
      "bfc0038c r4",
      "bfc0038c r4 fffff00g",
      "bfc0038c r4 fffff008 1",
      "bfc0038c m fffff008",
      "bfc0038c m 00000002 1 2",
      "0xbfc0038c r4 fffff008",
      "bfc0038c r4 fffff0080",
      "r4 fffff008",
  };
  for (const char* text : bad) EXPECT_FALSE(run::parse_trace_line(text)) << text;
}

class Compare : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    golden_ = new std::vector<std::string>(trace({}));
    core::Options faulty;
    ASSERT_TRUE(faulty.faults.add("slt-unsigned"));
    slt_unsigned_ = new std::vector<std::string>(trace(faulty));
  }
  static void TearDownTestSuite() { delete golden_, delete slt_unsigned_; }

  // The trace of the default image on the reference core, line by line.
  static std::vector<std::string> trace(const core::Options& o) {
    std::ostringstream out;
    {
      run::TraceWriter w(out);
      run::run_loaded(core::load_elf(default_image().elf).value(), o, &w);
    }
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    const auto p = dir_.path / name;
    std::ofstream f(p);
    for (const std::string& l : lines) f << l << '\n';
    return p.string();
  }

  Cli run(std::vector<std::string> args) {
    args.insert(args.begin(), "compare");
    return bootprobe(args);
  }

  static std::vector<std::string>* golden_;
  static std::vector<std::string>* slt_unsigned_;
  TempDir dir_{"compare"};
};
std::vector<std::string>* Compare::golden_ = nullptr;
std::vector<std::string>* Compare::slt_unsigned_ = nullptr;

TEST_F(Compare, TracesThatAgree) {
  const auto& g = *golden_;
  ASSERT_GT(g.size(), 1000u);
  const std::string golden = write("golden", g);
  std::vector<std::string> noted = {"# the same trace, annotated", ""};
  for (const std::string& l : g) noted.push_back(l + "  ");
  const Cli same = run({golden, golden});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "traces agree: " + std::to_string(g.size()) + " events\n");
  const Cli annotated = run({golden, write("noted", noted), "--image", default_elf()});
  EXPECT_EQ(annotated.status, 0) << annotated.err;
  EXPECT_EQ(annotated.out, same.out);
}

TEST_F(Compare, FirstDifference) {
  const auto& g = *golden_;
  const size_t n = 1234;  // a line index; lines are numbered from 1
  std::vector<std::string> changed = g, missing = g, early(g.begin(), g.begin() + n);
  changed[n].back() = changed[n].back() == '0' ? '1' : '0';
  missing.erase(missing.begin() + n);
  const std::string golden = write("golden", g);
  const std::string at = std::to_string(n + 1);
  struct Row {
    const char* what;
    std::vector<std::string> other;
    std::string says;
  };
  const Row rows[] = {
      {"changed value", changed,
       "traces differ at event " + at + " (value)\n  " + golden + ":" + at + ": " + g[n] + "\n  " +
           (dir_.path / "other").string() + ":" + at + ": " + changed[n] + "\n"},
      {"missing line", missing,
       "  " + (dir_.path / "other").string() + ":" + at + ": " + g[n + 1] + "\n"},
      {"ends early", early,
       "  " + (dir_.path / "other").string() + " ends at line " + std::to_string(n) + "; " +
           golden + " continues with line " + at + ": " + g[n] + "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Cli c = run({golden, write("other", row.other)});
    EXPECT_EQ(c.status, 1) << c.err;
    EXPECT_NE(c.out.find(row.says), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("\n  at "), std::string::npos) << "no image, no placing";
  }
  // The golden trace ending first is reported the other way round.
  const Cli shorter = run({write("early", early), golden});
  EXPECT_EQ(shorter.status, 1);
  EXPECT_NE(shorter.out.find(" ends at line " + std::to_string(n) + "; " + golden),
            std::string::npos)
      << shorter.out;
}

TEST_F(Compare, ImagePlacesTheDifference) {
  const Cli c =
      run({write("golden", *golden_), write("other", *slt_unsigned_), "--image", default_elf()});
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_NE(c.out.find("(value)"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find(" in n8_slt_test+0x"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find(" at src/inst/n8_slt.S:"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find(": slt $v0,$t0,$t1\n"), std::string::npos) << c.out;

  // A core that went elsewhere: both pcs are placed.
  std::vector<std::string> elsewhere = *golden_;
  const std::string moved = "bfc00004" + elsewhere[20].substr(8);
  elsewhere[20] = moved;
  const Cli p =
      run({write("golden", *golden_), write("other", elsewhere), "--image", default_elf()});
  EXPECT_EQ(p.status, 1);
  EXPECT_NE(p.out.find("(pc)"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find((dir_.path / "other").string() + " at bfc00004 in "), std::string::npos)
      << p.out;
}

// Unreadable files and usage errors are in cli_messages_test.cpp.
TEST_F(Compare, MalformedInputs) {
  std::vector<std::string> broken = *golden_;
  broken[4] = "bfc0038c r4";
  const std::string golden = write("golden", *golden_), other = write("broken", broken);
  const Cli bad = run({golden, other});
  EXPECT_EQ(bad.status, 65);
  EXPECT_NE(bad.err.find(other + ": line 5: expected a value"), std::string::npos) << bad.err;
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << "a one-line reason";

  // A golden trace without events would agree with any core that wrote nothing either.
  const std::string empty = write("empty", {"# nothing ran"});
  for (const auto& other_trace : {empty, golden}) {
    const Cli e = run({empty, other_trace});
    EXPECT_EQ(e.status, 65) << other_trace;
    EXPECT_EQ(e.err, "bootprobe compare: " + empty +
                         ": holds no events, so there is nothing to compare with\n");
  }
  EXPECT_EQ(run({golden, empty}).status, 1) << "an empty OTHER ends at event 1";

  const Cli bad_image = run({golden, golden, "--image", golden});
  EXPECT_EQ(bad_image.status, 65);
  EXPECT_NE(bad_image.err.find("not an ELF file"), std::string::npos) << bad_image.err;
}

}  // namespace
}  // namespace bp::test
