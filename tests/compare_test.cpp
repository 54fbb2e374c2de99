// `bootprobe compare` on traces of the default image: agreement, a changed value, a missing line,
// a trace that ends early, malformed lines, an empty golden trace, with and without the image; and
// the line parser, also on the lines of HI, LO, coprocessor 0 and narrower stores.
#include "run/compare.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "cli_run.hpp"
#include "core/core.hpp"
#include "image_files.hpp"
#include "run/run_image.hpp"
#include "run/trace.hpp"
#include "run/trace_parse.hpp"

namespace bp::test {
namespace {

// Every field of the record, the unknown flags included.
bool same_record(const run::TraceEvent& a, const run::TraceEvent& b) {
  return std::tie(a.pc, a.kind, a.reg, a.address, a.value, a.unknown, a.lanes) ==
         std::tie(b.pc, b.kind, b.reg, b.address, b.value, b.unknown, b.lanes);
}

TEST(TraceLine, ParsesTheWriterFormat) {
  using E = run::TraceEvent;
  using K = run::EventKind;
  auto unknown = [](E e, uint8_t flags) {
    e.unknown = flags;
    return e;
  };
  const std::pair<const char*, std::optional<E>> good[] = {
      {"bfc0038c r4 fffff008", E::of_register(0xBFC0038C, 4, 0xFFFFF008)},
      {"bfc003ac m fffff008 00000002", E::of_store(0xBFC003AC, 0xFFFFF008, 2)},
      {"BFC0038C r31 FFFFF008 \t\r", E::of_register(0xBFC0038C, 31, 0xFFFFF008)},
      {"  bfc0038c\tr4  fffff008", E::of_register(0xBFC0038C, 4, 0xFFFFF008)},
      // A simulated core's X and Z digits read as 0 and mark the field unknown.
      {"bfc0038c r4 0000xxXz", unknown(E::of_register(0xBFC0038C, 4, 0), run::kUnknownValue)},
      {"bfc0038c m zzzzzzz0 0000000x",
       unknown(E::of_store(0xBFC0038C, 0, 0), run::kUnknownAddress | run::kUnknownValue)},
      {"bfc0038X r4 00000001", unknown(E::of_register(0xBFC00380, 4, 1), run::kUnknownPc)},
      {"bfc00008 hi ffffffff", E::of_hi(0xBFC00008, 0xFFFFFFFF)},
      {"bfc00008 lo 00000001", E::of_lo(0xBFC00008, 1)},
      {"bfc00024 c0r13 00000300", E::of_cp0(0xBFC00024, 13, 0x300)},
      {"bfc00024 c0r0 00000000", E::of_cp0(0xBFC00024, 0, 0)},
      {"bfc00014 m 80020000 fe000000 8", E::of_store(0xBFC00014, 0x80020000, 0xFE000000, 8)},
      {"bfc00014 m 80020000 0000FFFF C", E::of_store(0xBFC00014, 0x80020000, 0xFFFF, 0xC)},
      {"bfc00014 m 80020000 12345678 f", E::of_store(0xBFC00014, 0x80020000, 0x12345678)},
      {"# a comment", std::nullopt},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
  };
  for (const auto& [text, event] : good) {
    auto r = run::parse_trace_line(text);
    ASSERT_TRUE(r) << text << ": " << r.error();
    ASSERT_EQ(r.value().has_value(), event.has_value()) << text;
    if (event) {
      EXPECT_TRUE(same_record(*r.value(), *event)) << text;
    }
  }
  // Each kind as its line names it: a store of four lanes is a whole word, of fewer a narrow one.
  const std::pair<const char*, K> kinds[] = {
      {"bfc00000 r1 00000000", K::reg},
      {"bfc00000 hi 00000000", K::hi},
      {"bfc00000 lo 00000000", K::lo},
      {"bfc00000 c0r12 00000000", K::cp0},
      {"bfc00000 m 00000000 00000000", K::store},
      {"bfc00000 m 00000000 00000000 f", K::store},
      {"bfc00000 m 00000000 00000000 7", K::narrow_store},
  };
  for (const auto& [text, kind] : kinds)
    EXPECT_EQ(run::parse_trace_line(text).value()->kind, kind) << text;
  const char* bad[] = {
      "bfc038c r4 fffff008",
      "bfc0038cc r4 fffff008",
      "bfc0038c r0 fffff008",
      "bfc0038c r32 fffff008",
      "bfc0038c r04 fffff008",
      "bfc0038c x fffff008",
      "bfc0038c r4",
      "bfc0038c r4 fffff00g",
      "bfc0038c r4 fffff00?",
      "bfc0038c r4 fffff008 1",
      "bfc0038c m fffff008",
      "bfc0038c m 00000002 1 2",
      "0xbfc0038c r4 fffff008",
      "bfc0038c r4 fffff0080",
      "r4 fffff008",
      "bfc00008 hj ffffffff",
      "bfc00008 hi ffffffff 1",
      "bfc00024 c0r32 00000000",
      "bfc00024 c0r01 00000000",
      "bfc00024 c0 00000000",
      "bfc00014 m 80020000 fe000000 0",
      "bfc00014 m 80020000 fe000000 10",
      "bfc00014 m 80020000 fe000000 g",
      "bfc00014 m 80020000 fe000000 8 8",
  };
  for (const char* text : bad) EXPECT_FALSE(run::parse_trace_line(text)) << text;
}

// The lines of HI, LO, coprocessor 0 and narrower stores are told apart by what differs first.
TEST(TraceLine, NewLinesComparedFieldByField) {
  struct Row {
    const char* golden;
    const char* other;
    const char* says;  // nullptr: they agree
  };
  const Row rows[] = {
      {"bfc00014 m 80020000 fe000000 8", "bfc00014 m 80020000 fe000000 4", "(byte enables)"},
      {"bfc00014 m 80020000 fe000000 8", "bfc00014 m 80020000 fe000000", "(byte enables)"},
      {"bfc00014 m 80020000 12345678", "bfc00014 m 80020000 12345678 f", nullptr},
      {"bfc00008 hi 00000001", "bfc00008 lo 00000001", "(register)"},
      {"bfc00024 c0r12 00000004", "bfc00024 r12 00000004", "(register)"},
      {"bfc00024 c0r12 00000004", "bfc00024 c0r12 00000005", "(value)"},
  };
  for (const Row& r : rows) {
    std::istringstream g(std::string(r.golden) + "\n"), o(std::string(r.other) + "\n");
    const auto c = run::compare_traces({g, "g"}, {o, "o"});
    ASSERT_TRUE(c) << c.error();
    std::ostringstream said;
    run::write_comparison(said, c.value(), "g", "o", nullptr);
    if (!r.says)
      EXPECT_FALSE(c.value().diverged()) << said.str();
    else
      EXPECT_NE(said.str().find(r.says), std::string::npos) << r.golden << " / " << r.other;
  }
}

// Every kind of first difference, on a three-event golden trace and an other trace changed in
// one field or cut short, reported whole: the kind, both lines and their numbers (comment lines
// counted), the realignment after a pc that differs or the lack of one, or which trace ends
// where. A field with X or Z digits differs even where its digits, read as 0, agree. Two kinds
// named the other way round, a kind read from the wrong field, an unknown field taken as known,
// or the ends of the traces mixed up shows here.
TEST(CompareKinds, EveryFirstDifferenceReportedWhole) {
  const std::string golden =
      "bfc00000 r4 00000001\nbfc00004 m 80000000 00000000\nbfc00008 r5 00000003\n";
  const std::string first = "bfc00000 r4 00000001\n";
  struct Row {
    const char* kind;
    std::string golden, other, report;
  };
  const Row rows[] = {
      {"agree", golden, "# the same\n" + golden, "traces agree: 3 events\n"},
      {"pc, realigned on the next", golden,
       "bfc00010 r4 00000001\nbfc00004 m 80000000 00000000\nbfc00008 r5 00000003\n",
       "traces differ at event 1 (pc)\n  g:1: bfc00000 r4 00000001\n  o:1: bfc00010 r4 00000001\n"
       "  realigned after 1 event of g and 1 of o\n"},
      {"pc before the kind of write, and no pc in common", golden, "bfc00010 m 80000000 00000001\n",
       "traces differ at event 1 (pc)\n  g:1: bfc00000 r4 00000001\n"
       "  o:1: bfc00010 m 80000000 00000001\n"
       "  no pc in common within the next 4096 events of each: the comparison stops here\n"},
      {"pc of unknown digits", golden, "bfc0000x r4 00000001\n",
       "traces differ at event 1 (pc)\n  g:1: bfc00000 r4 00000001\n  o:1: bfc0000x r4 00000001\n"
       "  no pc in common within the next 4096 events of each: the comparison stops here\n"},
      {"register", golden, "bfc00000 r6 00000001\n",
       "traces differ at event 1 (register)\n  g:1: bfc00000 r4 00000001\n"
       "  o:1: bfc00000 r6 00000001\n"},
      {"lo against a general register", golden, "bfc00000 lo 00000001\n",
       "traces differ at event 1 (register)\n  g:1: bfc00000 r4 00000001\n"
       "  o:1: bfc00000 lo 00000001\n"},
      {"register value", golden, "bfc00000 r4 00000009\n",
       "traces differ at event 1 (value)\n  g:1: bfc00000 r4 00000001\n"
       "  o:1: bfc00000 r4 00000009\n"},
      {"store address", golden, first + "# a note\nbfc00004 m 80000004 00000000\n",
       "traces differ at event 2 (store address)\n  g:2: bfc00004 m 80000000 00000000\n"
       "  o:3: bfc00004 m 80000004 00000000\n"},
      {"store address of unknown digits", golden, first + "bfc00004 m 8000000z 00000000\n",
       "traces differ at event 2 (store address)\n  g:2: bfc00004 m 80000000 00000000\n"
       "  o:2: bfc00004 m 8000000z 00000000\n"},
      {"byte enables, after the address", golden, first + "bfc00004 m 80000000 00000000 3\n",
       "traces differ at event 2 (byte enables)\n  g:2: bfc00004 m 80000000 00000000\n"
       "  o:2: bfc00004 m 80000000 00000000 3\n"},
      {"stored value", golden, first + "bfc00004 m 80000000 00000003\n",
       "traces differ at event 2 (value)\n  g:2: bfc00004 m 80000000 00000000\n"
       "  o:2: bfc00004 m 80000000 00000003\n"},
      {"stored value of unknown digits", golden, first + "bfc00004 m 80000000 0000000x\n",
       "traces differ at event 2 (value)\n  g:2: bfc00004 m 80000000 00000000\n"
       "  o:2: bfc00004 m 80000000 0000000x\n"},
      {"store against register write", golden, first + "bfc00004 r2 00000000\n",
       "traces differ at event 2 (store against register write)\n"
       "  g:2: bfc00004 m 80000000 00000000\n  o:2: bfc00004 r2 00000000\n"},
      {"register write against store", first + "bfc00004 r2 00000000\n", golden,
       "traces differ at event 2 (register write against store)\n  g:2: bfc00004 r2 00000000\n"
       "  o:2: bfc00004 m 80000000 00000000\n"},
      {"other ends", golden, first + "\n",
       "traces differ at event 2 (end of trace)\n"
       "  o ends at line 2; g continues with line 2: bfc00004 m 80000000 00000000\n"},
      {"golden ends", "# one\n" + first, golden,
       "traces differ at event 2 (end of trace)\n"
       "  g ends at line 2; o continues with line 2: bfc00004 m 80000000 00000000\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::istringstream g(row.golden), o(row.other);
    const auto c = run::compare_traces({g, "g"}, {o, "o"});
    ASSERT_TRUE(c) << c.error();
    std::ostringstream report;
    run::write_comparison(report, c.value(), "g", "o", nullptr);
    EXPECT_EQ(report.str(), row.report);
  }
}

// A field with X or Z digits agrees with nothing, the same digits included, whatever they read
// as; a pc of such digits lies in no range of --ignore-pc.
TEST(CompareKinds, UnknownDigitsAgreeWithNothing) {
  struct Row {
    const char *golden, *other, *says;
  };
  const Row rows[] = {
      {"bfc0038c r4 xxxxxxxx", "bfc0038c r4 zzzzzzzz", "(value)"},
      {"bfc0038c r4 xxxxxxxx", "bfc0038c r4 xxxxxxxx", "(value)"},
      {"bfc0038c r4 0000000X", "bfc0038c r4 00000000", "(value)"},
      {"bfc0038x r4 00000001", "bfc0038x r4 00000001", "(pc)"},
      {"bfc0038c m 8000000z 00000001", "bfc0038c m 8000000z 00000001", "(store address)"},
      {"bfc0038c hi zzzzzzzz", "bfc0038c hi zzzzzzzz", "(value)"},
  };
  for (const Row& r : rows) {
    std::istringstream g(std::string(r.golden) + "\n"), o(std::string(r.other) + "\n");
    const auto c = run::compare_traces({g, "g"}, {o, "o"});
    ASSERT_TRUE(c) << c.error();
    std::ostringstream said;
    run::write_comparison(said, c.value(), "g", "o", nullptr);
    EXPECT_NE(said.str().find(r.says), std::string::npos) << r.golden << " / " << r.other << "\n"
                                                          << said.str();
  }
  const std::string trace = "bfc0038x r4 00000001\nbfc00390 r5 00000002\n";
  std::istringstream g(trace), o(trace);
  run::CompareOptions options;
  options.ignore = {{0xBFC00380, 0xBFC0038C}};
  const auto c = run::compare_traces({g, "g"}, {o, "o"}, options);
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c.value().diverged());
  EXPECT_EQ(c.value().golden_ignored + c.value().other_ignored, 0u);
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

namespace bp::test {
namespace {

// Events compared after a difference: a pair at one pc passes as a pair, an extra or a missing
// event is passed over by realigning on the nearest common pc, and the summary counts them.
TEST_F(Compare, GoesOnAfterADifference) {
  const auto& g = *golden_;
  const size_t n = 1234, m = 5000;
  std::vector<std::string> other = g;
  other[n].back() = other[n].back() == '0' ? '1' : '0';  // a value: event n + 1
  other.insert(other.begin() + m, g[m - 1]);             // an extra event before m + 1
  other.erase(other.begin() + 9001);                     // golden's event 9001 missing
  const std::string golden = write("golden", g), path = write("other", other);
  const Cli c = run({golden, path, "--max-differences", "0"});
  EXPECT_EQ(c.status, 1) << c.err;
  const std::string at = std::to_string(n + 1);
  EXPECT_NE(c.out.find("traces differ at event " + at + " (value)\n  " + golden + ":" + at + ": " +
                       g[n] + "\n"),
            std::string::npos)
      << c.out;
  // The copy of event m is extra: OTHER passes over one event and the traces agree again. (A
  // realignment that minimised only one side's skip would pass over thousands.)
  EXPECT_NE(c.out.find("realigned after 0 events of " + golden + " and 1 of " + path + "\n"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("realigned after 1 event of " + golden + " and 0 of " + path + "\n"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("3 differences, 3 differing events, " + std::to_string(g.size() - 2) +
                       " events agree\n"),
            std::string::npos)
      << c.out;
  EXPECT_EQ(c.out.find("  at "), std::string::npos) << "no image, no routines";

  // At most two: the third is not looked for.
  const Cli two = run({golden, path, "--max-differences", "2"});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.out.find("2 differences, 2 differing events, " + std::to_string(m - 1) +
                         " events agree (stopped at the limit of differences)\n"),
            std::string::npos)
      << two.out;
}

// A core with slt computed unsigned fails routine 8 and then reports one routine fewer passed
// in every later routine: the summary puts routine 8 first, with the most events, and leaving
// routine 8 aside makes routine 9's count the first difference.
TEST_F(Compare, SummaryByRoutineAndIgnoredRoutine) {
  const std::string golden = write("golden", *golden_), slt = write("slt", *slt_unsigned_);
  const Cli all = run({golden, slt, "--image", default_elf(), "--max-differences", "0"});
  EXPECT_EQ(all.status, 1) << all.err;
  const size_t summary = all.out.find(" differing events, ");
  ASSERT_NE(summary, std::string::npos) << all.out;
  const std::string table = all.out.substr(all.out.find('\n', summary) + 1);
  EXPECT_EQ(table.rfind("  n8_slt_test ", 0), 0u) << table;
  EXPECT_NE(table.find("\n  n9_slti_test     3 events\n"), std::string::npos) << table;
  EXPECT_NE(table.find("\n  n36_srlv_test    3 events\n"), std::string::npos) << table;
  EXPECT_NE(all.out.find("(pc)\n"), std::string::npos) << "the failure jump";
  EXPECT_NE(all.out.find("realigned after "), std::string::npos) << all.out;

  const Cli aside = run({golden, slt, "--image", default_elf(), "--ignore-routine", "8"});
  EXPECT_EQ(aside.status, 1) << aside.err;
  EXPECT_NE(aside.out.find(" in n9_slti_test+0x"), std::string::npos) << aside.out;
  EXPECT_EQ(aside.out.find("n8_slt_test"), std::string::npos) << aside.out;
  // Known only at the end, after the differences printed as they were found.
  EXPECT_NE(aside.out.find("\nleft out at ignored pcs: "), std::string::npos) << aside.out;
}

// A pc with unknown digits is placed in no routine, in the report and in the summary, though
// its digits read as 0 lie in one.
TEST_F(Compare, AnUnknownPcIsPlacedNowhere) {
  const auto& g = *golden_;
  std::vector<std::string> other = g;
  size_t a = 300;
  while (g[a][7] == '0') ++a;  // so that the pc its digits read as differs from the golden one
  other[a][7] = 'x';
  const Cli c = run({write("golden", g), write("other", other), "--image", default_elf(),
                     "--max-differences", "0"});
  EXPECT_EQ(c.status, 1) << c.err;
  EXPECT_NE(c.out.find("(pc)\n"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find(" at a pc with unknown digits, in no routine\n"), std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find("\n  (no symbol) "), std::string::npos) << c.out;
  EXPECT_EQ(c.out.find(" at " + g[a].substr(0, 7) + "0 in "), std::string::npos) << c.out;
}

// Known differences left aside by pc: a single pc, a range whose ends are both inside, and an
// X value that is a difference of value, shown as found.
TEST_F(Compare, IgnoredPcsAndUnknownDigits) {
  const auto& g = *golden_;
  std::vector<std::string> other = g;
  const size_t a = 300, b = 7000;
  other[a] = g[a].substr(0, g[a].size() - 8) + "xxxxxxxx";
  const std::string pc_a = g[a].substr(0, 8), pc_b = g[b].substr(0, 8);
  other[b] = g[b].substr(0, g[b].size() - 1) + (g[b].back() == '0' ? "1" : "0");
  const std::string golden = write("golden", g), path = write("other", other);

  const Cli x = run({golden, path});
  EXPECT_EQ(x.status, 1) << x.err;
  EXPECT_NE(x.out.find("(value)\n"), std::string::npos) << x.out;
  EXPECT_NE(x.out.find(":" + std::to_string(a + 1) + ": " + other[a] + "\n"), std::string::npos)
      << x.out;

  const auto count = [&](const std::string& pc) {
    return std::count_if(g.begin(), g.end(),
                         [&](const std::string& l) { return l.rfind(pc, 0) == 0; });
  };
  const Cli left =
      run({golden, path, "--ignore-pc", "0x" + pc_a, "--ignore-pc", "0x" + pc_b + "-0x" + pc_b});
  EXPECT_EQ(left.status, 0) << left.out << left.err;
  EXPECT_EQ(left.out,
            "left out at ignored pcs: " + std::to_string(count(pc_a) + count(pc_b)) +
                " events of " + golden + ", " + std::to_string(count(pc_a) + count(pc_b)) + " of " +
                path + "\ntraces agree: " + std::to_string(g.size() - count(pc_a) - count(pc_b)) +
                " events\n");
  // A range that ends one word before the pc leaves the difference in.
  const uint32_t before = static_cast<uint32_t>(std::stoul(pc_b, nullptr, 16)) - 4;
  const Cli short_range =
      run({golden, path, "--ignore-pc", "0x" + pc_a, "--ignore-pc", "0-" + std::to_string(before)});
  EXPECT_EQ(short_range.status, 1) << short_range.out;
}

// A malformed line that realignment has read ahead is still reported when the comparison reaches
// it, and not passed over once the lines kept ahead are used up.
TEST_F(Compare, AMalformedLineReadAhead) {
  const auto& g = *golden_;
  const size_t m = 5000;
  std::vector<std::string> other = g;
  other.insert(other.begin() + m, g[m - 1]);  // an extra event: realignment reads ahead
  other[m + 10] = "bfc00000 r4";
  const std::string path = write("other", other);
  const Cli c = run({write("golden", g), path, "--max-differences", "0"});
  EXPECT_EQ(c.status, 65) << c.out;
  EXPECT_EQ(c.err, "bootprobe compare: " + path + ": line " + std::to_string(m + 11) +
                       ": expected a value of eight hex digits\n");
}

TEST_F(Compare, OptionErrors) {
  const std::string golden = write("golden", *golden_);
  const std::vector<std::vector<std::string>> usage = {
      {golden, golden, "--ignore-routine", "8"},  // no image to find it in
      {golden, golden, "--image", default_elf(), "--ignore-routine", "99"},
      {golden, golden, "--ignore-pc", "0x10-0x8"},
      {golden, golden, "--ignore-pc", "0x10-"},
      {golden, golden, "--max-differences", "many"},
      {golden, golden, "--max-differences"},
      // a pc one past the largest, at either end of a range; a range that ends below its start
      {golden, golden, "--ignore-pc", "0x100000000"},
      {golden, golden, "--ignore-pc", "0-4294967296"},
      {golden, golden, "--ignore-pc", "0x11-0x10"},
      {golden, golden, "--ignore-pc", "-0x10"},
  };
  for (const auto& args : usage) {
    const Cli u = run(args);
    EXPECT_EQ(u.status, 64) << args.back() << ": " << u.err;
    EXPECT_NE(u.err.find("usage: bootprobe compare"), std::string::npos) << u.err;
  }
  // The pcs at the ends of their range, and a range of one pc, are taken.
  for (const char* pcs : {"0xffffffff", "4294967295", "0x10-0x10", "0-0"})
    EXPECT_EQ(run({golden, golden, "--ignore-pc", pcs}).status, 0) << pcs;
}

}  // namespace
}  // namespace bp::test
