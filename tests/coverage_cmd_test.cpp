// `bootprobe faults` and `bootprobe coverage` as a user runs them: the model list, an image the
// fault-free core fails, and the campaign's JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_run.hpp"
#include "core/fault.hpp"
#include "core_images.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

Cli tool(const std::string& command, std::vector<std::string> args = {}) {
  args.insert(args.begin(), command);
  return bootprobe(args);
}

TEST(FaultsCmd, ListsEveryModelAndTheStuckFamily) {
  const Cli r = tool("faults");
  EXPECT_EQ(r.status, 0);
  size_t lines = 0;
  for (const core::FaultModel& m : core::fault_models()) {
    ++lines;
    const auto at = r.out.find(std::string(m.name) + " ");
    ASSERT_NE(at, std::string::npos) << m.name;
    EXPECT_NE(r.out.find(std::string(m.description) + "\n", at), std::string::npos) << m.name;
  }
  const auto stuck = r.out.find("\nstuck:I:B:V ");
  ASSERT_NE(stuck, std::string::npos);
  // Then the instructions I may be, every one, on lines that fit a 100-column terminal.
  std::istringstream rest(r.out.substr(r.out.find('\n', stuck + 1) + 1));
  std::vector<std::string> ops;
  size_t more = 0;
  for (std::string line; std::getline(rest, line); ++more) {
    EXPECT_LE(line.size(), 100u) << line;
    std::istringstream words(line);
    for (std::string w; words >> w;)
      if (w != "I:") ops.push_back(w);
  }
  std::vector<std::string> want;
  for (const isa::Op op : core::stuck_bit_ops()) want.emplace_back(isa::info(op).mnemonic);
  EXPECT_EQ(ops, want);
  EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), lines + 1 + more);
}

// Usage errors and unreadable images are in cli_messages_test.cpp.
TEST(CoverageCmd, AnImageTheFaultFreeCoreFailsIsRefused) {
  const TempDir dir("coverage-bad");
  // An image the fault-free core fails cannot be used to tell faults apart.
  const std::string failing = (dir.path / "fail.elf").string();
  std::ofstream(failing, std::ios::binary) << std::string([] {
    const auto b =
        make_elf({li(isa::Reg::t1, 2), li(isa::Reg::t0, -0xFF8),
                  isa::mem(Op::sw, isa::Reg::t1, isa::Reg::t0, 0), li(isa::Reg::t0, -0xFFC),
                  isa::mem(Op::sw, isa::Reg::t1, isa::Reg::t0, 0), li(isa::Reg::t0, -16),
                  li(isa::Reg::t2, 0xFF), isa::mem(Op::sw, isa::Reg::t2, isa::Reg::t0, 0)});
    return std::string(b.begin(), b.end());
  }());
  const Cli r = tool("coverage", {failing});
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("does not pass on the fault-free core"), std::string::npos) << r.err;
  // A limit the fault-free run cannot pass within: no campaign, rather than every fault caught.
  const Cli cut = tool("coverage", {default_elf(), "--limit", "1000"});
  EXPECT_EQ(cut.status, 65);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "bootprobe coverage: " + default_elf() +
                         ": the fault-free run reaches no verdict within the limit of 1000 "
                         "instructions (it passes after 87416), so no fault can be told apart\n");
}

TEST(CoverageCmd, CampaignAsJson) {
  const Cli r = tool("coverage", {default_elf(), "--json", "--no-diagnose", "--jobs", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto j = JsonReader::parse(r.out);
  ASSERT_TRUE(j) << r.out.substr(0, 200);
  EXPECT_EQ((*j)["total"].n, 1683);
  EXPECT_EQ((*j)["faults"].items.size(), 1683u);
  EXPECT_EQ((*j)["caught"].n, 1503);
  EXPECT_EQ((*j)["undecided"].n, 1);  // stuck:lw:0:0 reads the switch as 0: the long delays
  const Json& first = (*j)["faults"].items[0];
  EXPECT_EQ(first["fault"].s, "no-delay-slot");
  EXPECT_EQ(first["failed"].items.size(), 5u);
  EXPECT_EQ(first["first_failure"].kind, Json::null);  // not looked for
  EXPECT_EQ((*j)["faults"].items[1682]["fault"].s, "stuck:lw:31:1");
}

}  // namespace
}  // namespace bp::test
