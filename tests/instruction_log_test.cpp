// The instruction log: every effect an instruction can have in its one line, the bounds, and the
// trace written from the same records as the plain tracing run writes it.
#include "run/instruction_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "cli_run.hpp"
#include "core/step_loop.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run/run_image.hpp"

namespace bp::test {
namespace {

using R = isa::Reg;

// A closing newline adds no empty last element, and empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// Runs the image in this process and returns its log; a bound left out leaves that end of the log
// open.
std::string log_of(const core::Image& image, std::optional<run::LogBound> from = {},
                   std::optional<run::LogBound> to = {}) {
  std::ostringstream out;
  {
    // The inner block destroys the writer before `out` is read, so output it might hold until then
    // is not lost.
    run::LogWriter log(out, from, to);
    (void)run::run_loaded(image, {}, nullptr, &log);
  }
  return out.str();
}

// A write, HI and LO, a narrow store, a load, a load into $zero, a trap, a coprocessor 0 write in
// the handler and a load that no device answers.
using isa::lui;
// The first list runs from the reset address and ends in the syscall; the second is the handler,
// which the log shows at bfc00180.
core::Image effects_image() {
  return with_handler(
      {li(R::t0, 7), li(R::t1, -2), isa::muldiv(Op::mult, R::t0, R::t1), lui(R::t2, 0x8000),
       isa::mem(Op::sh, R::t1, R::t2, 2), isa::mem(Op::lw, R::t3, R::t2, 0),
       isa::mem(Op::lb, R::zero, R::t2, 3), isa::trap_code(Op::syscall, 0)},
      {isa::cop0(Op::mtc0, R::zero, 12), lui(R::t4, 0xBF00), isa::mem(Op::lw, R::t5, R::t4, 0)});
}

TEST(InstructionLog, EveryEffectInItsLine) {
  // A dash stands where no register is written. 7 * -2 is -14, hence lo=fffffff2 with the sign
  // filling hi. The halfword stored at offset 2 lands in the upper half of the little-endian word,
  // so the store shows the word's address, fffe0000 and byte mask c (binary 1100). The load into
  // $zero keeps its byte address, 80000003, but shows the whole word read.
  const std::vector<std::string> expected = {
      "         1 bfc00000 24080007  addiu $t0,$zero,7           r8=00000007",
      "         2 bfc00004 2409fffe  addiu $t1,$zero,-2          r9=fffffffe",
      "         3 bfc00008 01090018  mult $t0,$t1                hi=ffffffff lo=fffffff2",
      "         4 bfc0000c 3c0a8000  lui $t2,0x8000              r10=80000000",
      "         5 bfc00010 a5490002  sh $t1,2($t2)               - store=80000000:fffe0000:c",
      "         6 bfc00014 8d4b0000  lw $t3,0($t2)               r11=fffe0000 "
      "load=80000000:fffe0000",
      "         7 bfc00018 81400003  lb $zero,3($t2)             - load=80000003:fffe0000",
      "         8 bfc0001c 0000000c  syscall                     - exception=syscall@bfc0001c",
      "         9 bfc00180 40806000  mtc0 $zero,$12              c0r12=00000000",
      "        10 bfc00184 3c0cbf00  lui $t4,0xbf00              r12=bf000000",
      "        11 bfc00188 8d8d0000  lw $t5,0($t4)               - bus-error",
  };
  EXPECT_EQ(lines_of(log_of(effects_image())), expected);
}

TEST(InstructionLog, BoundsByNumberPcAndRoutine) {
  const core::Image image = effects_image();
  const std::vector<std::string> all = lines_of(log_of(image));
  auto bound = [&](const std::string& word) {
    auto b = run::parse_log_bound("--log-from", word, image);
    EXPECT_TRUE(b) << word;
    return b.value();
  };
  // Both indices are zero-based and included, while the log numbers instructions from 1: bounds 3
  // and 5 are slice(2, 4).
  auto slice = [&](size_t first, size_t last) {
    return std::vector<std::string>(all.begin() + static_cast<long>(first),
                                    all.begin() + static_cast<long>(last) + 1);
  };
  EXPECT_EQ(lines_of(log_of(image, bound("3"), bound("5"))), slice(2, 4));
  // bfc00014 is the sixth instruction, so the slice starts at index 5. The instruction at a bound
  // is itself logged, at either end.
  EXPECT_EQ(lines_of(log_of(image, bound("0xbfc00014"))), slice(5, 10));
  EXPECT_EQ(lines_of(log_of(image, {}, bound("0xBFC00008"))), slice(0, 2));
  // A bound never met logs nothing from it, and everything up to it.
  EXPECT_EQ(log_of(image, bound("99")), "");
  EXPECT_EQ(lines_of(log_of(image, {}, bound("99"))), all);

  // The form of the word picks the message: digits are a number, and one too large to hold is
  // refused like 0. 0x with something behind it is a pc, so 0x1g and nine digits fail as one,
  // while a bare 0x is looked up as a routine name.
  const auto errors = std::vector<std::pair<std::string, std::string>>{
      {"0", "an instruction's number is 1 or more"},
      {"0x", "no routine of that name"},
      {"0x1g", "a pc is 0x and up to eight hex digits"},
      {"0x100000000", "a pc is 0x and up to eight hex digits"},
      {"99999999999999999999", "an instruction's number is 1 or more"},
      {"test_nothing", "no routine of that name"},
  };
  for (const auto& [word, why] : errors) {
    const auto b = run::parse_log_bound("--log-to", word, image);
    ASSERT_FALSE(b) << word;
    // The message names the option passed in, so a user who gave both bounds can tell which one is
    // wrong.
    EXPECT_NE(b.error().find("--log-to " + word + ": " + why), std::string::npos) << b.error();
  }
}

// On the default image: a routine's stretch is the slice of the whole log from its first
// instruction to the last before the run leaves it, and the trace beside the log is the trace.
TEST(InstructionLog, DefaultImageRoutineAndTrace) {
  const TempDir dir("instruction-log");
  const std::string elf = default_elf();
  // With the log on standard output nothing else may be printed there; the last check of this test
  // compares this text with a log written to a file.
  const auto whole = bootprobe({"run", elf, "--log", "-"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> all = lines_of(whole.out);
  const auto loaded = core::load_elf(default_image().elf);
  ASSERT_TRUE(loaded);
  const core::Image& image = loaded.value();
  const object::Symbol* slt = image.find("n8_slt_test");
  ASSERT_NE(slt, nullptr);
  // A line starts with a ten-column number and a space, so the pc is the eight digits from column
  // 11. The routine's end address is excluded.
  auto in_slt = [&](const std::string& line) {
    const uint32_t pc = static_cast<uint32_t>(std::stoul(line.substr(11, 8), nullptr, 16));
    return pc >= slt->value && pc < slt->value + slt->size;
  };
  const auto first = std::find_if(all.begin(), all.end(), in_slt);
  ASSERT_NE(first, all.end());
  // Stops at the first instruction outside the routine, so a later return to it would not count
  // towards the stretch.
  const auto end = std::find_if_not(first, all.end(), in_slt);
  // The same name serves as both bounds: as the start it means the first instruction inside, as
  // the end the last one before the run leaves.
  const auto part = bootprobe({"run", elf, "--log", (dir.path / "slt.log").string(), "--log-from",
                               "n8_slt_test", "--log-to", "n8_slt_test"});
  ASSERT_EQ(part.status, 0) << part.err;
  EXPECT_EQ(lines_of(slurp(dir.path / "slt.log")), std::vector<std::string>(first, end));
  // Keeps the comparison from passing on a stretch of just a few lines.
  EXPECT_GT(end - first, 20);

  // Logging must not disturb the run: with and without --log, the standard output and the trace
  // have to be identical, and the log itself must not change because a trace is written beside it.
  const auto traced = bootprobe({"run", elf, "--trace", (dir.path / "a.trace").string(), "--log",
                                 (dir.path / "a.log").string()});
  const auto plain = bootprobe({"run", elf, "--trace", (dir.path / "b.trace").string()});
  ASSERT_EQ(traced.status, 0);
  EXPECT_EQ(traced.out, plain.out);
  EXPECT_EQ(slurp(dir.path / "a.trace"), slurp(dir.path / "b.trace"));
  EXPECT_EQ(slurp(dir.path / "a.log"), whole.out);
}

TEST(InstructionLog, UsageErrors) {
  const std::string elf = default_elf();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--log-from", "1"}, "bootprobe run: --log-from needs --log\n"},
      {{"--log-to", "1"}, "bootprobe run: --log-to needs --log\n"},
      {{"--log", "-", "--trace", "-"},
       "bootprobe run: --log and --trace cannot both be standard output\n"},
      {{"--log", "-", "--log-from", "nowhere"},
       "bootprobe run: --log-from nowhere: no routine of that name in the image (give a pc as "
       "0x... or an instruction's number)\n"},
  };
  // Each case must end with status 64, the usual code for a usage error, and leave standard output
  // empty, even where the log was to go there.
  for (const auto& [extra, first_line] : cases) {
    std::vector<std::string> args = {"run", elf};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = bootprobe(args);
    EXPECT_EQ(r.status, 64);
    // Takes the first line with its newline, leaving out whatever follows it. If there is no
    // newline, npos + 1 wraps to 0 and the empty string fails the comparison.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), first_line);
    EXPECT_EQ(r.out, "");
  }
  // The command line is valid here but the folder does not exist, so the status is 73, the
  // conventional code for an output file that cannot be created, and not 64.
  const auto r = bootprobe({"run", elf, "--log", "/nonexistent/dir/log"});
  EXPECT_EQ(r.status, 73);
  EXPECT_NE(r.err.find("cannot write the log to /nonexistent/dir/log"), std::string::npos);
}

}  // namespace
}  // namespace bp::test
