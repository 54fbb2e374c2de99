// The generated boot image on the reference core: a passing run, its board protocol access by
// access, and the delay's dependence on the fast-run switch.
#include "run/run_image.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "core/core.hpp"
#include "files/image_build.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

using core::BoardAccess;
using core::BoardReg;

// Instructions for one delay, from arrival at wait_1s until the return address is reached, with
// the switch at 0 and at nonzero. OneDelayIsElevenInstructionsWithTheSwitchSet measures both; the
// test after it uses their difference, 6,291,457 for each long delay.
constexpr uint64_t kLongDelay = 6'291'468, kShortDelay = 11;

// The image is built on first use and kept until the program ends, so the tests share one build
// and must treat it as read-only. loaded() below does the same for the parsed form.
const files::Output& image() {
  static const files::Output out = files::build_image();
  return out;
}
const core::Image& loaded() {
  static const core::Image img = core::load_elf(image().elf).value();
  return img;
}

// Runs to the end and hands back the stopped core, so that a test can look at its registers, board
// accesses and instruction count.
core::Core run_core(core::Options o = {}) {
  core::Core c(loaded(), std::move(o));
  c.run();
  return c;
}

// Builds the whole list of board accesses expected from a passing run. `switch_reads` must hold 36
// words, one for each routine's delay, because the loop indexes it without a check.
std::vector<BoardAccess> passing_protocol(const std::vector<uint32_t>& switch_reads) {
  std::vector<BoardAccess> p = {{true, 0xFFFFF008, BoardReg::lamp2, 2},
                                {true, 0xFFFFF004, BoardReg::lamp1, 1},
                                {true, 0xFFFFF000, BoardReg::indicator, 0xFFFF},
                                {true, 0xFFFFF010, BoardReg::display, 0}};
  // Each routine shows its number in the top byte and the passes so far in the low bits, and the
  // two are equal when nothing fails: routine 2 writes 0x02000002. The switch read that follows
  // belongs to the delay after it.
  for (uint32_t k = 1; k <= 36; ++k) {
    p.push_back({true, 0xFFFFF010, BoardReg::display, k << 24 | k});
    p.push_back({false, 0xFFFFFFF4, BoardReg::fast_switch, switch_reads[k - 1]});
  }
  // The lamps start at 2 and 1 and both end at 1; finish comes last, once the lamps have settled.
  p.push_back({true, 0xFFFFF008, BoardReg::lamp2, 1});
  p.push_back({true, 0xFFFFF004, BoardReg::lamp1, 1});
  p.push_back({true, 0xFFFFFFF0, BoardReg::finish, 0xFF});
  return p;
}

TEST(RunImage, DefaultImagePasses) {
  auto r = run::run_image(image().elf);
  ASSERT_TRUE(r) << r.error();
  const run::Report& rep = r.value();
  EXPECT_EQ(rep.verdict, core::Verdict::pass);
  EXPECT_EQ(rep.end, core::End::idle);
  EXPECT_EQ(rep.passed, 36u);
  ASSERT_EQ(rep.routines.size(), 36u);
  for (uint32_t k = 1; k <= 36; ++k) {
    const run::Routine& t = rep.routines[k - 1];
    EXPECT_EQ(t.test, k);
    EXPECT_EQ(t.word, k << 24 | k);
    EXPECT_TRUE(t.pass);
    // The underscore is part of the prefix so that routine 1 can't be satisfied by a name such as
    // n12_sw_test.
    std::string prefix = "n";
    prefix += std::to_string(k);
    prefix += '_';
    EXPECT_TRUE(t.name.starts_with(prefix)) << t.name;
  }
  EXPECT_EQ(rep.routines[0].name, "n1_lui_test");
  EXPECT_EQ(rep.routines[35].name, "n36_srlv_test");
}

TEST(RunImage, BoardProtocolOfAPassingRun) {
  const core::Core c = run_core();
  EXPECT_EQ(c.board(), passing_protocol(std::vector<uint32_t>(36, 1)));
  // The core has to rest at the idle address, and $s0 must end at 36, the same count as in the
  // last display word.
  EXPECT_EQ(c.pc(), c.idle_address());
  EXPECT_EQ(c.idle_address(), 0xBFC00100u);
  EXPECT_EQ(c.reg(isa::Reg::s0), 36u);
}

TEST(RunImage, ToolRunsTheImage) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / "bp_run_image_tool";
  fs::create_directories(dir);
  std::ofstream(dir / "image.elf", std::ios::binary)
      .write(reinterpret_cast<const char*>(image().elf.data()),
             static_cast<std::streamsize>(image().elf.size()));
  // This goes through the real executable and a shell. The paths are in single quotes so that
  // spaces in them don't split the arguments, and only stdout is sent to the file.
  const std::string cmd = std::string("'") + BOOTPROBE_EXE + "' run '" +
                          (dir / "image.elf").string() + "' --json >'" + (dir / "out").string() +
                          "'";
  // std::system returns a wait status here, not the exit code, so it has to be unpacked with
  // WIFEXITED and WEXITSTATUS.
  const int raw = std::system(cmd.c_str());
  std::ifstream in(dir / "out");
  const std::string out{std::istreambuf_iterator<char>(in), {}};
  // The directory is removed after the output has been read but before the first assertion, so a
  // failing test leaves nothing behind.
  fs::remove_all(dir);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  const auto j = JsonReader::parse(out);
  ASSERT_TRUE(j) << out;
  EXPECT_EQ((*j)["verdict"].s, "pass");
  EXPECT_EQ((*j)["passed"].n, 36);
  EXPECT_EQ((*j)["routines"].items.size(), 36u);
  // 4 accesses at the start, a display write and a switch read for each of 36 routines, and 3 at
  // the end, as in passing_protocol: 79.
  EXPECT_EQ((*j)["board"].items.size(), 4u + 72u + 3u);
}

TEST(RunImage, OneDelayIsElevenInstructionsWithTheSwitchSet) {
  const object::Symbol* wait = loaded().find("wait_1s");
  ASSERT_NE(wait, nullptr);
  for (const auto& [value, expected] : {std::pair{1u, kShortDelay}, std::pair{0u, kLongDelay}}) {
    core::Options o;
    o.fast_switch = {value};
    core::Core c(loaded(), o);
    while (c.pc() != wait->value) ASSERT_EQ(c.step(), std::nullopt);
    // On arrival at wait_1s, $ra holds the address after the call, so stepping until the pc gets
    // there covers the whole delay, its return included. Each step must yield nullopt; anything
    // else means the run ended early.
    const uint32_t back = c.reg(isa::Reg::ra);
    uint64_t steps = 0;
    for (; c.pc() != back; ++steps) ASSERT_EQ(c.step(), std::nullopt);
    EXPECT_EQ(steps, expected) << "switch " << value;
    EXPECT_EQ(c.reg(isa::Reg::t0), 0u);
    EXPECT_EQ(c.reg(isa::Reg::t1), 0xFFFFFFF4u);
    EXPECT_EQ(c.reg(isa::Reg::t2), value);
  }
}

TEST(RunImage, SwitchSelectsTheDelayAtEveryRead) {
  const core::Core fast = run_core();
  core::Options slow_o;
  // One value serves all the reads: the protocol below expects 0 from each of the 36.
  slow_o.fast_switch = {0};
  const core::Core slow = run_core(slow_o);
  // The two runs differ in nothing but their 36 delays, so the extra instructions are 36 times the
  // difference of one delay: 226,492,452.
  EXPECT_EQ(slow.retired() - fast.retired(), 36 * (kLongDelay - kShortDelay));
  EXPECT_EQ(slow.board(), passing_protocol(std::vector<uint32_t>(36, 0)));

  // Only the top bit set still counts as nonzero.
  core::Options top;
  top.fast_switch = {0x80000000u};
  EXPECT_EQ(run_core(top).retired(), fast.retired());

  // A switch cleared for the fourth delay only lengthens that delay.
  core::Options once;
  // The list is used up read by read and its last value then repeats, so the fourth read gives 0
  // and reads five to 36 give 1. In the expected protocol that is index 3.
  once.fast_switch = {1, 1, 1, 0, 1};
  const core::Core c = run_core(once);
  EXPECT_EQ(c.retired() - fast.retired(), kLongDelay - kShortDelay);
  std::vector<uint32_t> reads(36, 1);
  reads[3] = 0;
  EXPECT_EQ(c.board(), passing_protocol(reads));
}

TEST(RunImage, ErrorFlagAtResetChangesNothing) {
  const core::Core plain = run_core();
  core::Options o;
  // $s2 starts with a nonzero value. Accesses and instruction count must match the plain run
  // exactly, so the image can't depend on what the register held at reset.
  o.initial_regs[isa::Reg::s2] = 0xDEADBEEF;
  const core::Core dirty = run_core(o);
  EXPECT_EQ(dirty.board(), plain.board());
  EXPECT_EQ(dirty.retired(), plain.retired());
  EXPECT_EQ(core::verdict(core::End::idle, dirty.board()), core::Verdict::pass);
}

}  // namespace
}  // namespace bp::test
