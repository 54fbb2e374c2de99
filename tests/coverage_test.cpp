// The coverage campaign on the default image: what each named fault model does to the run, that
// the stuck-bit sweep misses only the faults the image cannot see, and the campaign's output.
#include "run/coverage.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "core/image.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run/coverage_output.hpp"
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
    std::string first;  // the first failing case's file, with ":line" where the case is fixed
  };
  // Routines 16 to 20 compute their references on the core itself, so a fault of an ALU
  // instruction shows only in that instruction's own routine. ori and lui build the constants
  // of every routine but the lui test, so their faults break routines 2 and 3 and then the
  // pointer of the first store of the lw test. addiu forms the board addresses of the start-up.
  // The sequencer calls with jal too: without a link the first return goes to address 0.
  const std::vector<Expect> expect = {
      {"no-delay-slot", Catch::caught, End::idle, {16, 17, 18, 19, 20}, "n16_beq_ds.S:10"},
      {"load-delay-slot", Catch::caught, End::idle, {18, 20}, "n18_j_ds.S:13"},
      {"slt-unsigned", Catch::caught, End::idle, {8}, "n8_slt.S"},
      {"sltu-signed", Catch::caught, End::idle, {25}, "n25_sltu.S"},
      {"slti-unsigned", Catch::caught, End::idle, {9}, "n9_slti.S"},
      {"sltiu-signed", Catch::caught, End::idle, {10}, "n10_sltiu.S"},
      {"sra-logical", Catch::caught, End::idle, {33}, "n33_sra.S"},
      {"srl-arithmetic", Catch::caught, End::idle, {35}, "n35_srl.S"},
      {"srav-logical", Catch::caught, End::idle, {34}, "n34_srav.S"},
      {"srlv-arithmetic", Catch::caught, End::idle, {36}, "n36_srlv.S"},
      {"andi-sign-extend", Catch::caught, End::idle, {27}, "n27_andi.S"},
      {"ori-sign-extend", Catch::caught_no_verdict, End::bus_error, {2, 3}, "n2_addu.S:10"},
      {"xori-sign-extend", Catch::caught, End::idle, {31}, "n31_xori.S"},
      {"addiu-zero-extend", Catch::caught_no_verdict, End::bus_error, {}, ""},
      {"nor-as-or", Catch::caught, End::idle, {28}, "n28_nor.S:10"},
      {"lui-low-half", Catch::caught_no_verdict, End::exception_loop, {2, 3}, "n2_addu.S:10"},
      {"jal-link-plus4", Catch::missed, End::idle, {}, ""},
      {"jal-no-link", Catch::caught_no_verdict, End::bus_error, {}, ""},
      {"shift-amount-6-bits", Catch::missed, End::idle, {}, ""},
  };
  std::vector<std::string> names;
  for (const core::FaultModel& m : core::fault_models()) names.emplace_back(m.name);
  ASSERT_EQ(names.size(), expect.size());
  const run::Campaign c = campaign(names, true);
  for (size_t i = 0; i < expect.size(); ++i) {
    const run::FaultRun& r = c.runs[i];
    const Expect& e = expect[i];
    ASSERT_EQ(r.fault, e.fault);
    EXPECT_EQ(r.outcome, e.outcome) << e.fault;
    EXPECT_EQ(r.end, e.end) << e.fault;
    EXPECT_EQ(r.failed, e.failed) << e.fault;
    const std::string first =
        r.first_failure ? r.first_failure->file + ":" + std::to_string(r.first_failure->line) : "";
    if (e.first.empty())
      EXPECT_EQ(first, "") << e.fault;
    else
      EXPECT_NE(first.find("src/inst/" + e.first), std::string::npos) << e.fault << ": " << first;
  }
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
  const std::vector<std::string> faults = run::campaign_faults();
  ASSERT_EQ(faults.size(), 19u + 26u * 32u * 2u);
  const run::Campaign c = campaign(faults, false);
  std::vector<std::string> missed, expected;
  for (const run::FaultRun& r : c.runs)
    if (r.outcome == Catch::missed) missed.push_back(r.fault);
  for (const std::string& f : faults)
    if (cannot_be_caught(f)) expected.push_back(f);
  EXPECT_EQ(missed, expected);
  EXPECT_EQ(c.caught(), faults.size() - expected.size());
  // Every run ended, one way or another, within the campaign's limit.
  EXPECT_EQ(c.limit, 16u * 87'416u);
}

TEST(Coverage, NeedsAnImageThatPassesFaultFree) {
  const core::Image failing =
      make_image({li(R::t1, 2), li(R::t0, -0xFF8), isa::mem(Op::sw, R::t1, R::t0, 0),
                  li(R::t0, -0xFFC), isa::mem(Op::sw, R::t1, R::t0, 0), li(R::t0, -16),
                  li(R::t2, 0xFF), isa::mem(Op::sw, R::t2, R::t0, 0)});
  const auto c = run::run_campaign(failing, {}, {"nor-as-or"});
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("does not pass on the fault-free core (verdict fail"), std::string::npos)
      << c.error();
  const auto bad = run::run_campaign(loaded(), {}, {"nor-as-xor"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unknown fault 'nor-as-xor' (bootprobe faults lists them)");
}

TEST(Coverage, TableAndJson) {
  EXPECT_EQ(run::routine_list({}), "");
  EXPECT_EQ(run::routine_list({8}), "8");
  EXPECT_EQ(run::routine_list({2, 3}), "2 3");
  EXPECT_EQ(run::routine_list({2, 3, 4, 9, 16, 17, 18, 19, 20, 36}), "2-4 9 16-20 36");

  const run::Campaign c = campaign({"nor-as-or", "jal-link-plus4", "addiu-zero-extend"}, true);
  std::ostringstream text;
  run::write_coverage_text(text, c);
  const std::string t = text.str();
  EXPECT_EQ(t.substr(0, t.find('\n')),
            "fault              outcome                        failed  first failure");
  EXPECT_NE(
      t.find("\nnor-as-or          caught                         28      src/inst/n28_nor.S:10\n"),
      std::string::npos)
      << t;
  EXPECT_NE(t.find("\naddiu-zero-extend  caught-no-verdict (bus-error)\n"), std::string::npos) << t;
  EXPECT_NE(t.find("\nmissed: jal-link-plus4\ncaught 2 of 3\n"), std::string::npos) << t;

  std::ostringstream json;
  run::write_coverage_json(json, c);
  const auto j = JsonReader::parse(json.str());
  ASSERT_TRUE(j) << json.str();
  EXPECT_EQ(j->keys(), (std::vector<std::string>{"faults", "caught", "total", "limit"}));
  EXPECT_EQ((*j)["caught"].n, 2);
  EXPECT_EQ((*j)["total"].n, 3);
  ASSERT_EQ((*j)["faults"].items.size(), 3u);
  const Json& nor = (*j)["faults"].items[0];
  EXPECT_EQ(nor.keys(),
            (std::vector<std::string>{"fault", "outcome", "end", "failed", "first_failure"}));
  EXPECT_EQ(nor["outcome"].s, "caught");
  ASSERT_EQ(nor["failed"].items.size(), 1u);
  EXPECT_EQ(nor["failed"].items[0].n, 28);
  EXPECT_NE(nor["first_failure"].s.find("n28_nor.S:10"), std::string::npos);
  EXPECT_EQ((*j)["faults"].items[1]["outcome"].s, "missed");
  EXPECT_EQ((*j)["faults"].items[1]["first_failure"].kind, Json::null);
  EXPECT_EQ((*j)["faults"].items[2]["outcome"].s, "caught-no-verdict");
  EXPECT_EQ((*j)["faults"].items[2]["end"].s, "bus-error");
}

}  // namespace
}  // namespace bp::test
