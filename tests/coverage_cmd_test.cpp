// `bootprobe faults` and `bootprobe coverage` as a user runs them: the model list, usage errors,
// bad images and the campaign's JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "core/fault.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

constexpr const char* kUsage =
    "usage: bootprobe coverage IMAGE [--json] [--jobs N] [--limit N] [--no-diagnose]";

struct Cli {
  int status;
  std::string out, err;
};

Cli tool(const std::string& args) {
  static const TempDir dir("coverage-cmd");
  const std::string out = (dir.path / "out").string(), err = (dir.path / "err").string();
  const int raw = std::system(
      (std::string("'") + BOOTPROBE_EXE + "' " + args + " >'" + out + "' 2>'" + err + "'").c_str());
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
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
  EXPECT_EQ(tool("faults extra").status, 64);
}

TEST(CoverageCmd, UsageAndBadImages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "no image given"},
      {"a.elf --jobs", "--jobs needs a value"},
      {"a.elf --jobs 0", "bad jobs value '0'"},
      {"a.elf --jobs 1000", "bad jobs value '1000'"},
      {"a.elf --limit x", "bad limit value 'x'"},
      {"a.elf --fast", "unknown option '--fast'"},
      {"a.elf b.elf", "more than one image given"},
  };
  for (const auto& [args, message] : cases) {
    const Cli r = tool("coverage " + args);
    EXPECT_EQ(r.status, 64) << args;
    EXPECT_EQ(r.err, "bootprobe coverage: " + message + "\n" + kUsage + "\n") << args;
  }
  const TempDir dir("coverage-bad");
  const std::string missing = (dir.path / "none.elf").string();
  EXPECT_EQ(tool("coverage '" + missing + "'").status, 65);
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
  const Cli r = tool("coverage '" + failing + "'");
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("does not pass on the fault-free core"), std::string::npos) << r.err;
  // A limit the fault-free run cannot pass within: no campaign, rather than every fault caught.
  const Cli cut = tool("coverage '" + default_elf() + "' --limit 1000");
  EXPECT_EQ(cut.status, 65);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err, "bootprobe coverage: " + default_elf() +
                         ": the fault-free run reaches no verdict within the limit of 1000 "
                         "instructions (it passes after 87416), so no fault can be told apart\n");
}

TEST(CoverageCmd, CampaignAsJson) {
  const Cli r = tool("coverage '" + default_elf() + "' --json --no-diagnose --jobs 4");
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
