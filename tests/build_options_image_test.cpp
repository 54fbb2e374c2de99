// Images built with --board, --load-delay, --cases, --tests and --seed together: a table of
// combinations,
// each of which must pass on the reference core with its recorded options, keep the board
// protocol at its page, keep no load-use pair (with --load-delay) and the same golden trace under
// both load timings, keep at most N cases a routine, relink from its sources to the identical
// loadable bytes and satisfy the DWARF verifier.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/core.hpp"
#include "files/image_build.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"
#include "load_use.hpp"
#include "object/build_options.hpp"
#include "relink.hpp"
#include "run/run_image.hpp"
#include "run/trace.hpp"

namespace bp::test {
namespace {

struct Combination {
  const char* name;
  uint64_t seed;
  uint32_t board;
  bool load_delay;
  std::optional<uint32_t> cases;
  std::vector<int> tests = {};  // empty: the default image's routines

  inst::Selection selection() const {
    return tests.empty() ? inst::default_tests() : inst::Selection{tests};
  }
  object::BuildOptions options() const {
    object::BuildOptions o = with_tests(selection(), seed);
    o.board = board, o.load_delay = load_delay, o.cases = cases;
    return o;
  }
};

std::vector<int> every_routine() { return inst::all_tests().numbers; }

// Board pages: an R3000's untranslated uncached top of kseg1; the start of kseg2; the lowest kseg1
// page above the RAM window; a kseg2 page whose lower half sign-extends (one-word address loads,
// as in the default page); the default page. Case limits below, at and above the number of
// segments of a set, and above some sets but not all.
const Combination kCombinations[] = {
    {"R3000Board", 1, 0xBFFFF000, true, std::nullopt},
    {"Kseg2StartOneCase", 0x123456789abcdef, 0xC0000000, false, 1},
    {"LowKseg1ThreeCasesDelayed", 2, 0xA0100000, true, 3},
    {"DefaultBoardFourCasesDelayed", 7, object::kDefaultBoard, true, 4},
    {"SignExtendedPageDelayed", 5, 0xFFFF8000, true, std::nullopt},
    {"R3000Board250Cases", 3, 0xBFFFF000, false, 250},
    {"EveryRoutineR3000Board", 1, 0xBFFFF000, true, std::nullopt, every_routine()},
    {"EveryRoutineTwoCasesKseg2", 4, 0xC0000000, false, 2, every_routine()},
    {"SomeRoutinesDelayed", 6, object::kDefaultBoard, true, 5, {1, 5, 17, 37, 47, 59, 62, 75}},
};

// The lines of a routine that are cases: each checks through a branch to inst_error other than the
// frame's error-flag check.
std::size_t case_lines(const image::Module& m) {
  std::size_t n = 0;
  for (const image::Line& line : m.lines) {
    bool is_case = false;
    for (const image::Instr& in : line.instrs) {
      const isa::Decoded d = isa::decode(in.word);
      if (in.fix == image::Fix::branch && m.target_name(in) == "inst_error" && d.rs != isa::Reg::s2)
        is_case = true;
    }
    n += is_case;
  }
  return n;
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

std::string trace_of(const core::Image& image, core::Options o) {
  std::ostringstream out;
  run::TraceWriter w(out);
  run::run_loaded(image, std::move(o), &w);
  w.flush();
  return out.str();
}

core::Options with_timing(bool load_delay) {
  core::Options o;
  if (load_delay) {
    EXPECT_TRUE(o.faults.add("load-delay-slot"));
  }
  return o;
}

void PrintTo(const Combination& c, std::ostream* os) { *os << object::build_flags(c.options()); }

class Combinations : public ::testing::TestWithParam<Combination> {};

TEST_P(Combinations, PassRelinkAndVerify) {
  const Combination& c = GetParam();
  const object::BuildOptions options = c.options();
  const files::Output built = files::build_image(options);
  const TempDir dir(std::string("combination-") + c.name);
  const files::BuildResult written = files::write_build(options, dir.path);
  ASSERT_FALSE(written.error) << *written.error;
  EXPECT_EQ(written.boot_bytes, built.bin.size());

  // The image says how it was built; the run takes the board page and the timing from that.
  auto loaded = core::load_elf(built.elf);
  ASSERT_TRUE(loaded) << loaded.error();
  const core::Image& image = loaded.value();
  EXPECT_EQ(image.built, options);
  const run::Report report = run::run_loaded(image, with_timing(image.built.load_delay));
  EXPECT_EQ(report.verdict, core::Verdict::pass);
  EXPECT_EQ(report.passed, c.selection().numbers.size());

  // The board protocol of the image of the same routines and cases with the default options,
  // access for access, at the offsets of the page.
  object::BuildOptions plain_options = with_tests(c.selection(), c.seed);
  plain_options.cases = c.cases;
  const run::Report plain =
      run::run_loaded(core::load_elf(files::build_image(plain_options).elf).value(), {});
  ASSERT_EQ(report.board.size(), plain.board.size());
  for (std::size_t i = 0; i < plain.board.size(); ++i) {
    core::BoardAccess want = plain.board[i];
    want.address = want.address - object::kDefaultBoard + c.board;
    EXPECT_EQ(report.board[i], want) << "access " << i;
  }

  if (c.load_delay) {
    // Both cores run it alike, and no executed instruction uses a register loaded right before.
    const run::Report interlocked = run::run_loaded(image, with_timing(false));
    EXPECT_EQ(interlocked.verdict, core::Verdict::pass);
    EXPECT_EQ(trace_of(image, with_timing(true)), trace_of(image, with_timing(false)));
    const LoadUses uses = load_uses(image);
    EXPECT_TRUE(uses.pass);
    EXPECT_EQ(uses.reads.size(), 0u) << "first at " << hex_address(*uses.reads.begin());
    EXPECT_EQ(uses.writes.size(), 0u);
  }

  // At most N cases a routine, and as many as its full set of this seed holds when that is fewer.
  const std::vector<image::Module> full = files::modules(with_tests(c.selection(), c.seed));
  for (std::size_t i = 1; i < built.linked.modules.size(); ++i) {
    const std::size_t all = case_lines(full[i]);
    const std::size_t kept = case_lines(built.linked.modules[i]);
    EXPECT_EQ(kept, c.cases ? std::min<std::size_t>(*c.cases, all) : all)
        << built.linked.modules[i].name;
  }

  // The README's commands turn the written sources and image.ld back into image.bin.
  ASSERT_TRUE(have_tool("mipsel-linux-gnu-as") && have_tool("llvm-dwarfdump"));
  const TempDir work(std::string("combination-relink-") + c.name);
  const Relinked re = relink(dir.path, work.path);
  ASSERT_EQ(re.commands.status, 0) << re.commands.out.substr(0, 2000);
  EXPECT_EQ(re.commands.out, "");
  const std::string bin = (work.path / "relinked.bin").string();
  ASSERT_EQ(run_tool("mipsel-linux-gnu-objcopy -O binary " + re.elf.string() + " " + bin).status,
            0);
  EXPECT_TRUE(slurp(bin) == slurp(dir.path / "image.bin"));
  const ToolRun v = run_tool("llvm-dwarfdump --verify " + (dir.path / "image.elf").string());
  EXPECT_EQ(v.status, 0) << v.out.substr(v.out.size() > 3000 ? v.out.size() - 3000 : 0);
  EXPECT_NE(v.out.find("No errors."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Build, Combinations, ::testing::ValuesIn(kCombinations),
                         [](const auto& info) { return std::string(info.param.name); });

// The scan finds what it looks for: the default image relies on interlocked loads in 186 places
// it runs, and fails routines 18 and 20 on a core with a load delay slot.
TEST(LoadUse, TheDefaultImageUsesLoadedRegistersRightAway) {
  const core::Image image = core::load_elf(default_image().elf).value();
  const LoadUses uses = load_uses(image);
  EXPECT_TRUE(uses.pass);
  EXPECT_EQ(uses.executed, 186u);
  EXPECT_TRUE(uses.reads.contains(0xBFC00664))
      << "wait_1s tests the switch word it has just loaded";
  const run::Report r = run::run_loaded(image, with_timing(true));
  EXPECT_EQ(r.verdict, core::Verdict::fail);
  EXPECT_EQ(r.passed, 34u);
  // In the image of every routine only routines 1 to 36 and the delay do (the delay once more for
  // each of the 50 routines more), and routine 77's 16 pairs of lwl and lwr, which an R3000
  // merges without the wait: routines 37 to 86 pass on the load delay slot's core.
  const core::Image all = core::load_elf(all_image().elf).value();
  const LoadUses in_all = load_uses(all);
  EXPECT_TRUE(in_all.pass);
  EXPECT_EQ(in_all.executed, 186u + 50u + 16u);
  const image::Linked& l = all_image().linked;
  for (uint32_t pc : in_all.reads) {
    const int m = l.module_at(pc);
    ASSERT_GE(m, 0) << hex_address(pc);
    const isa::Op op = isa::decode(l.text[(pc - l.base) / 4]).op;
    const bool pair = l.modules[m].number == 77 && (op == isa::Op::lwl || op == isa::Op::lwr);
    EXPECT_TRUE(l.modules[m].number <= inst::kDefaultRoutines || pair) << hex_address(pc);
  }
  EXPECT_EQ(run::run_loaded(all, with_timing(true)).passed, inst::kRoutineCount - 2u);
}

}  // namespace
}  // namespace bp::test
