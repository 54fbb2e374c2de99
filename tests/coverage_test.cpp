// The coverage campaign on the default image: what each named fault model does to the run, that
// the stuck-bit sweep misses only the faults the image cannot see, that the limit decides nothing
// by itself, and the campaign's output.
#include "run/coverage.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/image.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run/coverage_output.hpp"
#include "run/output.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

using core::End;
using run::Catch;
using R = isa::Reg;

const core::Image& loaded() {
  static const core::Image img = core::load_elf(default_image().elf).value();
  return img;
}

run::Campaign campaign(const std::vector<std::string>& faults, bool diagnose) {
  run::CampaignOptions o;
  o.diagnose = diagnose;
  auto c = run::run_campaign(loaded(), default_image().elf, faults, o);
  if (!c) throw std::runtime_error(c.error());
  return c.value();
}

TEST(Coverage, NamedModelsOnTheImage) {
  struct Expect {
    std::string fault;
    Catch outcome;
    End end;
    std::vector<uint32_t> failed;
    std::string first;        // the first failure's file, with ":line" where the case is fixed
    std::string instruction;  // its mnemonic
    std::string bus;          // the access of a bus error
  };
  // Routines 16 to 20 compute their references on the core itself, so a fault of an ALU
  // instruction shows only in that instruction's own routine. ori and lui build the constants
  // of every routine but the lui test, so their faults break routines 2 and 3 and then the
  // pointer of the first store of the lw test. addiu forms the board addresses of the start-up,
  // whose first store then goes nowhere. The sequencer calls with jal too: without a link the
  // first return goes to address 0, and the bus error names that return.
  const std::vector<Expect> expect = {
      {"no-delay-slot",
       Catch::caught,
       End::idle,
       {16, 17, 18, 19, 20},
       "src/inst/n16_beq_ds.S:10",
       "beq",
       ""},
      {"load-delay-slot", Catch::caught, End::idle, {18, 20}, "src/inst/n18_j_ds.S:13", "lw", ""},
      {"slt-unsigned", Catch::caught, End::idle, {8}, "src/inst/n8_slt.S", "slt", ""},
      {"sltu-signed", Catch::caught, End::idle, {25}, "src/inst/n25_sltu.S", "sltu", ""},
      {"slti-unsigned", Catch::caught, End::idle, {9}, "src/inst/n9_slti.S", "slti", ""},
      {"sltiu-signed", Catch::caught, End::idle, {10}, "src/inst/n10_sltiu.S", "sltiu", ""},
      {"sra-logical", Catch::caught, End::idle, {33}, "src/inst/n33_sra.S", "sra", ""},
      {"srl-arithmetic", Catch::caught, End::idle, {35}, "src/inst/n35_srl.S", "srl", ""},
      {"srav-logical", Catch::caught, End::idle, {34}, "src/inst/n34_srav.S", "srav", ""},
      {"srlv-arithmetic", Catch::caught, End::idle, {36}, "src/inst/n36_srlv.S", "srlv", ""},
      {"andi-sign-extend", Catch::caught, End::idle, {27}, "src/inst/n27_andi.S", "andi", ""},
      {"ori-sign-extend",
       Catch::caught_no_verdict,
       End::bus_error,
       {2, 3},
       "src/inst/n2_addu.S:10",
       "ori",
       ""},
      {"xori-sign-extend", Catch::caught, End::idle, {31}, "src/inst/n31_xori.S", "xori", ""},
      {"addiu-zero-extend",
       Catch::caught_no_verdict,
       End::bus_error,
       {},
       "src/start.S:30",
       "sw",
       "word store at 0x0000f008"},
      {"nor-as-or", Catch::caught, End::idle, {28}, "src/inst/n28_nor.S:10", "nor", ""},
      {"lui-low-half",
       Catch::caught_no_verdict,
       End::exception_loop,
       {2, 3},
       "src/inst/n2_addu.S:10",
       "lui",
       ""},
      {"jal-link-plus4", Catch::missed, End::idle, {}, "", "", ""},
      {"jal-no-link",
       Catch::caught_no_verdict,
       End::bus_error,
       {},
       "src/inst/n1_lui.S",
       "jr",
       "word fetch at 0x00000000"},
      {"shift-amount-6-bits", Catch::missed, End::idle, {}, "", "", ""},
  };
  // The campaign's named models: those of instructions the image does not run are left out.
  std::vector<std::string> names;
  for (const std::string& f : run::campaign_faults(loaded()))
    if (!f.starts_with("stuck:")) names.push_back(f);
  ASSERT_EQ(names.size(), expect.size());
  const run::Campaign c = campaign(names, true);
  for (size_t i = 0; i < expect.size(); ++i) {
    const run::FaultRun& r = c.runs[i];
    const Expect& e = expect[i];
    ASSERT_EQ(r.fault, e.fault);
    EXPECT_EQ(r.outcome, e.outcome) << e.fault;
    EXPECT_EQ(r.end, e.end) << e.fault;
    EXPECT_EQ(r.failed, e.failed) << e.fault;
    EXPECT_EQ(r.reason, "") << e.fault << ": every one has a first failure, or is missed";
    if (e.first.empty()) {
      EXPECT_FALSE(r.first_failure) << e.fault;
      continue;
    }
    ASSERT_TRUE(r.first_failure) << e.fault;
    const run::Failure& f = *r.first_failure;
    const std::string first = f.file + ":" + std::to_string(f.line);
    EXPECT_TRUE(first.starts_with(e.first)) << e.fault << ": " << first;
    EXPECT_TRUE(f.instruction.starts_with(e.instruction + " ")) << e.fault << ": " << f.instruction;
    EXPECT_EQ(f.bus_error ? run::bus_access(*f.bus_error) : "", e.bus) << e.fault;
  }
}

// A run stopped by the limit is caught only when the board has already shown something the
// fault-free run does not. Bit 0 of every loaded word stuck at 0 reads the fast-run switch as 0:
// the run takes the long delays, looks like the fault-free run up to the limit, and is
// undecided. Bit 3 of addu stuck at 0 shows routines failing before it runs away.
TEST(Coverage, TheLimitAloneIsNoCatch) {
  const run::Campaign c = campaign({"stuck:lw:0:0", "stuck:addu:3:0"}, true);
  ASSERT_EQ(c.runs.size(), 2u);
  const run::FaultRun& slow = c.runs[0];
  EXPECT_EQ(slow.outcome, Catch::undecided);
  EXPECT_EQ(slow.end, End::limit);
  EXPECT_FALSE(slow.first_failure);
  EXPECT_EQ(slow.reason, "no board difference before the limit");
  const run::FaultRun& away = c.runs[1];
  EXPECT_EQ(away.outcome, Catch::caught_no_verdict);
  EXPECT_EQ(away.end, End::limit);
  EXPECT_FALSE(away.failed.empty());
  EXPECT_TRUE(away.first_failure);
  EXPECT_EQ(c.caught(), 1u);
  EXPECT_EQ(c.undecided(), 1u);
}

// Faults that leave every result the image computes as it was, and so cannot be caught: the
// upper bits of a set-on-less-than (always 0), the upper half of andi and the lower half of lui
// (always 0), and the bits of a link that are the same in every link. Then the image's own blind
// spots: links compared only with one another (bit 2 and bits 16-21 stuck at 0, the link of its
// delay slot), a link into the kseg0 alias of the boot memory (bit 29 at 0), a link past the
// delay of each group (bit 2 at 1: every delay is skipped and nothing checks it), and shift
// amounts of 32 or more, which no test vector holds.
bool cannot_be_caught(const std::string& fault) {
  static const std::set<std::string> blind = {
      "jal-link-plus4", "shift-amount-6-bits", "stuck:jal:0:0",  "stuck:jal:1:0",
      "stuck:jal:2:0",  "stuck:jal:2:1",       "stuck:jal:29:0", "stuck:jal:29:1",
      "stuck:jal:30:0", "stuck:jal:31:1"};
  if (blind.count(fault)) return true;
  static const std::regex stuck("stuck:([a-z]+):([0-9]+):([01])");
  std::smatch m;
  if (!std::regex_match(fault, m, stuck)) return false;
  const std::string op = m[1];
  const int bit = std::stoi(m[2]);
  const bool one = m[3] == "1";
  if (op == "slt" || op == "sltu" || op == "slti" || op == "sltiu") return bit >= 1 && !one;
  if (op == "andi") return bit >= 16 && !one;
  if (op == "lui") return bit <= 15 && !one;
  // Every link is 0xbfc.....: bits 22 to 28 are set (and 29 and 31, above).
  if (op == "jal") return (bit >= 22 && bit <= 28 && one) || (bit >= 16 && bit <= 21 && !one);
  return false;
}

TEST(Coverage, TheSweepMissesOnlyWhatTheImageCannotSee) {
  const std::vector<std::string> faults = run::campaign_faults(loaded());
  ASSERT_EQ(faults.size(), 19u + 26u * 32u * 2u);
  const run::Campaign c = campaign(faults, true);
  std::vector<std::string> missed, expected, undecided;
  for (const run::FaultRun& r : c.runs) {
    if (r.outcome == Catch::missed) missed.push_back(r.fault);
    if (r.outcome == Catch::undecided) undecided.push_back(r.fault);
    // Every caught run says where it first failed or why it has no such place.
    if (r.outcome == Catch::caught || r.outcome == Catch::caught_no_verdict) {
      EXPECT_TRUE(r.first_failure || !r.reason.empty()) << r.fault;
    }
  }
  for (const std::string& f : faults)
    if (cannot_be_caught(f)) expected.push_back(f);
  EXPECT_EQ(missed, expected);
  EXPECT_EQ(undecided, std::vector<std::string>{"stuck:lw:0:0"});
  EXPECT_EQ(c.caught(), faults.size() - expected.size() - undecided.size());
  // Every run ended, one way or another, within the campaign's limit.
  EXPECT_EQ(c.limit, 16u * 87'416u);

  // The table fits a 100-column terminal, and every caught row fills its last column.
  std::ostringstream text;
  run::write_coverage_text(text, c);
  std::istringstream lines(text.str());
  std::string header;
  std::getline(lines, header);
  const size_t last = header.find("first failure");
  ASSERT_NE(last, std::string::npos) << header;
  size_t rows = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 100u) << line;
    if (rows == faults.size()) continue;
    const run::FaultRun& r = c.runs[rows++];
    EXPECT_TRUE(line.starts_with(r.fault + " ")) << line;
    if (r.outcome == Catch::caught || r.outcome == Catch::caught_no_verdict) {
      EXPECT_GT(line.size(), last) << line;
    }
    EXPECT_EQ(line.find("..."), std::string::npos) << "nothing of the default table is cut";
  }
  EXPECT_EQ(rows, faults.size());
}

// A caught run without a failing case says why: the loop a stuck core is in, or the first board
// access that differs. The hand-made image passes; with ori sign-extending, $t3 equals $t4 and
// its branch to itself is taken; with bit 1 of ori stuck at 1 the lamps show 3.
TEST(Coverage, ReasonsWithoutAFirstFailure) {
  const std::vector<uint32_t> code = {isa::imm(Op::ori, R::t3, R::zero, 0x8000),
                                      li(R::t4, -0x8000),
                                      isa::branch(Op::beq, R::t3, R::t4, -1),
                                      kNop,
                                      isa::imm(Op::ori, R::t1, R::zero, 1),
                                      li(R::t0, -0xFF8),
                                      isa::mem(Op::sw, R::t1, R::t0, 0),
                                      li(R::t0, -0xFFC),
                                      isa::mem(Op::sw, R::t1, R::t0, 0),
                                      li(R::t0, -16),
                                      li(R::t2, 0xFF),
                                      isa::mem(Op::sw, R::t2, R::t0, 0)};
  const auto elf = make_elf(code);
  const auto c = run::run_campaign(core::load_elf(elf).value(), elf,
                                   {"ori-sign-extend", "stuck:ori:1:1", "nor-as-or"});
  ASSERT_TRUE(c) << c.error();
  const auto& runs = c.value().runs;
  EXPECT_EQ(runs[0].outcome, Catch::caught_no_verdict);
  EXPECT_EQ(runs[0].end, End::stuck);
  EXPECT_EQ(runs[0].reason, "stuck at 0xbfc00008 beq");
  EXPECT_EQ(runs[1].outcome, Catch::caught_no_verdict);
  EXPECT_EQ(runs[1].end, End::idle);
  EXPECT_EQ(runs[1].reason, "lamp2 0x00000003, not 0x00000001");
  EXPECT_EQ(runs[2].outcome, Catch::missed);
  EXPECT_EQ(runs[2].reason, "");
}

TEST(Coverage, NeedsAnImageThatPassesFaultFree) {
  const std::vector<uint32_t> verdict = {li(R::t1, 2),
                                         li(R::t0, -0xFF8),
                                         isa::mem(Op::sw, R::t1, R::t0, 0),
                                         li(R::t0, -0xFFC),
                                         isa::mem(Op::sw, R::t1, R::t0, 0),
                                         li(R::t0, -16),
                                         li(R::t2, 0xFF),
                                         isa::mem(Op::sw, R::t2, R::t0, 0)};
  const auto c = run::run_campaign(make_image(verdict), {}, {"nor-as-or"});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(),
            "the image does not pass on the fault-free core (verdict fail, end idle), so no fault "
            "can be told apart");
  // Lamps showing pass in an image that names a routine it never reports do not make a pass.
  std::vector<uint32_t> lamps_pass = verdict;
  lamps_pass[0] = li(R::t1, 1);
  const auto named =
      run::run_campaign(make_image(lamps_pass, {}, {symbol("n1_x_test", 0xBFC00000)}), {}, {});
  ASSERT_FALSE(named);
  EXPECT_NE(named.error().find("(verdict fail, end idle; the lamps show pass, but the display "
                               "counted 0 of the image's 1 routines passed)"),
            std::string::npos)
      << named.error();
  // A limit too short for the fault-free run is no campaign in which every fault fails.
  run::CampaignOptions short_limit;
  short_limit.limit = 1000;
  const auto cut = run::run_campaign(loaded(), default_image().elf, {"nor-as-or"}, short_limit);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(),
            "the fault-free run reaches no verdict within the limit of 1000 instructions (it "
            "passes after 87416), so no fault can be told apart");
  const auto bad = run::run_campaign(loaded(), {}, {"nor-as-xor"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "unknown fault 'nor-as-xor'; did you mean 'nor-as-or'? (bootprobe faults lists them)");
}

TEST(Coverage, NumberLists) {
  struct Row {
    std::vector<uint32_t> values;
    size_t width;
    std::string text;  // the slip it catches
  };
  const Row rows[] = {
      {{}, 20, ""},
      {{8}, 20, "8"},
      {{2, 3}, 20, "2,3"},  // a pair is no range
      {{2, 3, 4, 9, 16, 17, 18, 19, 20, 36}, 20, "2-4,9,16-20,36"},
      {{3, 5, 7, 9, 11, 13, 15}, 16, "3,5,7,9,11,13,15"},  // exactly the width: not shortened
      {{3, 5, 7, 9, 11, 13, 15}, 9, "3,5,7,+4"},           // "+N" counts the numbers left out
      {{1, 2, 3, 4, 5, 10, 20}, 9, "1-5,10,20"},
      {{1, 2, 3, 4, 5, 10, 20}, 8, "1-5,+2"},  // a range shown counts all its numbers
      {{10, 20, 30}, 2, "+3"},
  };
  for (const Row& r : rows) EXPECT_EQ(run::number_list(r.values, r.width), r.text) << r.text;
  EXPECT_EQ(run::number_list({1, 2, 3, 5}), "1-3,5");
}

TEST(Coverage, TableAndJson) {
  const run::Campaign c = campaign(
      {"nor-as-or", "jal-link-plus4", "addiu-zero-extend", "stuck:sll:0:1", "stuck:slt:1:0",
       "stuck:slt:2:0", "stuck:slt:3:0", "stuck:slt:5:0", "stuck:jal:2:0", "stuck:jal:2:1"},
      true);
  std::ostringstream text;
  run::write_coverage_text(text, c);
  const std::string t = text.str();
  // The tail's sll with bit 0 stuck at 1 sets bit 24 of every result word: the display shows
  // the wrong routine numbers, while every compare of the routines passes.
  const std::string want =
      "fault              outcome             failed                     first failure\n"
      "nor-as-or          caught              28                         src/inst/n28_nor.S:10 "
      "nor\n"
      "jal-link-plus4     missed\n"
      "addiu-zero-extend  caught (bus-error)                             src/start.S:30 sw to "
      "0x0000f008\n"
      "stuck:sll:0:1      caught              3,5,7,9,11,12,14,16,18,+9  display 0x02000003, not "
      "0x02000002\n";
  EXPECT_TRUE(t.starts_with(want)) << t;
  EXPECT_NE(t.find("\nmissed (7):\n"
                   "  jal-link-plus4\n"
                   "  stuck:slt:B:0 for B = 1-3,5\n"
                   "  stuck:jal:2:0; stuck:jal:2:1\n"
                   "caught 3 of 10\n"),
            std::string::npos)
      << t;

  std::ostringstream json;
  run::write_coverage_json(json, c);
  const auto j = JsonReader::parse(json.str());
  ASSERT_TRUE(j) << json.str();
  EXPECT_EQ(j->keys(),
            (std::vector<std::string>{"faults", "caught", "undecided", "total", "limit"}));
  EXPECT_EQ((*j)["caught"].n, 3);
  EXPECT_EQ((*j)["undecided"].n, 0);
  EXPECT_EQ((*j)["total"].n, 10);
  ASSERT_EQ((*j)["faults"].items.size(), 10u);
  const Json& nor = (*j)["faults"].items[0];
  EXPECT_EQ(nor.keys(), (std::vector<std::string>{"fault", "outcome", "end", "failed",
                                                  "first_failure", "reason"}));
  EXPECT_EQ(nor["outcome"].s, "caught");
  ASSERT_EQ(nor["failed"].items.size(), 1u);
  EXPECT_EQ(nor["failed"].items[0].n, 28);
  EXPECT_EQ(nor["first_failure"]["file"].s, "src/inst/n28_nor.S");
  EXPECT_EQ(nor["first_failure"]["line"].n, 10);
  EXPECT_EQ(nor["reason"].kind, Json::null);
  EXPECT_EQ((*j)["faults"].items[1]["outcome"].s, "missed");
  EXPECT_EQ((*j)["faults"].items[1]["first_failure"].kind, Json::null);
  const Json& bus = (*j)["faults"].items[2];
  EXPECT_EQ(bus["outcome"].s, "caught-no-verdict");
  EXPECT_EQ(bus["end"].s, "bus-error");
  EXPECT_EQ(bus["first_failure"]["cause"].s, "bus-error");
  EXPECT_EQ(bus["first_failure"]["access"].s, "store");
  EXPECT_EQ(bus["first_failure"]["address"].s, "0x0000f008");
  // The whole list, where the table shortens it.
  const Json& sll = (*j)["faults"].items[3];
  EXPECT_EQ(sll["failed"].items.size(), 18u);
  EXPECT_EQ(sll["first_failure"].kind, Json::null);
  EXPECT_EQ(sll["reason"].s, "display 0x02000003, not 0x02000002");
}

}  // namespace
}  // namespace bp::test
