// The golden trace: one line per retired register write or word store, exactly as a write-back
// stage would print it, nothing for $zero or a trapping instruction, every pass of a delay loop,
// and `bootprobe run --trace`.
#include "run/trace.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "cli_run.hpp"
#include "core/step_loop.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "isa/arch.hpp"
#include "run/lockstep.hpp"
#include "run/run_image.hpp"
#include "run/trace_parse.hpp"

namespace bp::test {
namespace {

using isa::imm;
using isa::lui;
using isa::mem;
using isa::r3;
using R = isa::Reg;

std::string trace_of(const core::Image& image, core::Options o = {}) {
  std::ostringstream out;
  {
    run::TraceWriter w(out);
    run::run_loaded(image, std::move(o), &w);
  }
  return out.str();
}

TEST(Trace, LinesOfWritesAndStores) {
  const core::Image img = make_image({
      li(R::t1, 5),                         // bfc00000
      lui(R::t0, 0x8002),                   // bfc00004
      imm(Op::ori, R::t0, R::t0, 0x10),     // bfc00008
      mem(Op::sw, R::t1, R::t0, 4),         // bfc0000c
      mem(Op::lw, R::ra, R::t0, 4),         // bfc00010: r31
      r3(Op::addu, R::zero, R::t1, R::t1),  // bfc00014: $zero, no line
      r3(Op::addu, R::t1, R::t1, R::zero),  // bfc00018: the same value again
      li(R::t2, -4092),                     // bfc0001c
      mem(Op::sw, R::t1, R::t2, 0),         // bfc00020: lamp register 1
      lui(R::t3, 0x7FFF),                   // bfc00024
      imm(Op::ori, R::t3, R::t3, 0xFFFF),   // bfc00028
      imm(Op::addi, R::t4, R::t3, 1),       // bfc0002c: traps, no line
  });
  EXPECT_EQ(trace_of(img),
            "bfc00000 r9 00000005\n"
            "bfc00004 r8 80020000\n"
            "bfc00008 r8 80020010\n"
            "bfc0000c m 80020014 00000005\n"
            "bfc00010 r31 00000005\n"
            "bfc00018 r9 00000005\n"
            "bfc0001c r10 fffff004\n"
            "bfc00020 m fffff004 00000005\n"
            "bfc00024 r11 7fff0000\n"
            "bfc00028 r11 7fffffff\n");
}

// HI and LO, narrower stores with their byte enables, and coprocessor 0 as mfc0 would read it.
// A program whose trace has every line form beyond r and m.
core::Image every_line_form() {
  return make_image({
      li(R::t1, -2),                                  // bfc00000
      li(R::t2, 3),                                   // bfc00004
      isa::muldiv(Op::mult, R::t1, R::t2),            // bfc00008: hi, then lo
      isa::move_to(Op::mthi, R::t2),                  // bfc0000c
      lui(R::t0, 0x8002),                             // bfc00010
      mem(Op::sb, R::t1, R::t0, 3),                   // bfc00014: lane 3
      mem(Op::sh, R::t2, R::t0, 2),                   // bfc00018: lanes 2 and 3
      mem(Op::swl, R::t1, R::t0, 1),                  // bfc0001c: lanes 0 and 1
      mem(Op::lb, R::t3, R::t0, 3),                   // bfc00020
      isa::cop0(Op::mtc0, R::t1, isa::cp0::kCause),   // bfc00024: IP1..0 only
      imm(Op::ori, R::t4, R::zero, 0x0004),           // bfc00028
      isa::cop0(Op::mtc0, R::t4, isa::cp0::kStatus),  // bfc0002c: BEV now clear
      isa::kRfe,                                      // bfc00030
      isa::cop0(Op::mfc0, R::t5, isa::cp0::kPrid),    // bfc00034
  });
}
constexpr const char* kEveryLineForm =
    "bfc00000 r9 fffffffe\n"
    "bfc00004 r10 00000003\n"
    "bfc00008 hi ffffffff\n"
    "bfc00008 lo fffffffa\n"
    "bfc0000c hi 00000003\n"
    "bfc00010 r8 80020000\n"
    "bfc00014 m 80020000 fe000000 8\n"
    "bfc00018 m 80020000 00030000 c\n"
    "bfc0001c m 80020000 0000ffff 3\n"
    "bfc00020 r11 00000000\n"
    "bfc00024 c0r13 00000300\n"
    "bfc00028 r12 00000004\n"
    "bfc0002c c0r12 00000004\n"
    "bfc00030 c0r12 00000001\n"
    "bfc00034 r13 00000230\n";

TEST(Trace, LinesOfTheMultiplyUnitNarrowStoresAndCoprocessor0) {
  EXPECT_EQ(trace_of(every_line_form()), kEveryLineForm);
}

// The lock-step checker meets the same events, both of a multiply among them, and tells a core
// that reports LO before HI, or a store's lanes wrongly, from the reference core.
TEST(Trace, LockstepMeetsEveryLineForm) {
  auto events = [](std::string text) {
    std::vector<run::TraceEvent> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(*run::parse_trace_line(l).value());
    return v;
  };
  const auto good = events(kEveryLineForm);
  run::Lockstep agree(every_line_form(), {});
  for (const run::TraceEvent& e : good) EXPECT_TRUE(agree.check(e)) << run::trace_text(e);
  EXPECT_TRUE(agree.finish());
  EXPECT_EQ(agree.events(), good.size());

  auto swapped = good;
  std::swap(swapped[2], swapped[3]);  // lo before hi
  run::Lockstep lo_first(every_line_form(), {});
  EXPECT_TRUE(lo_first.check(swapped[0]) && lo_first.check(swapped[1]));
  EXPECT_FALSE(lo_first.check(swapped[2]));

  auto lanes = good;
  lanes[6] =
      run::TraceEvent::of_store(lanes[6].pc, lanes[6].address, lanes[6].value);  // the sb as a sw
  run::Lockstep word(every_line_form(), {});
  for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(word.check(lanes[i]));
  EXPECT_FALSE(word.check(lanes[6]));
}

TEST(Trace, EveryPassOfACountdownLoop) {
  // addiu $s5, $s5, -1; bne $s5, $zero back; nop: three passes, one line each.
  const core::Image img = make_image({li(R::s5, 3), imm(Op::addiu, R::s5, R::s5, 0xFFFF),
                                      isa::branch(Op::bne, R::s5, R::zero, -2), kNop});
  EXPECT_EQ(trace_of(img),
            "bfc00000 r21 00000003\n"
            "bfc00004 r21 00000002\n"
            "bfc00004 r21 00000001\n"
            "bfc00004 r21 00000000\n");
}

TEST(Trace, FaultsShowInTheTrace) {
  const core::Image img = make_image({li(R::t1, 3), r3(Op::addu, R::v0, R::t1, R::t1)});
  core::Options o;
  o.faults = core::parse_faults(std::vector<std::string>{"stuck:addu:0:1"}).value();
  EXPECT_EQ(trace_of(img, std::move(o)), "bfc00000 r9 00000003\nbfc00004 r2 00000007\n");
}

// Tallies the lines written to it, keeping only the first ones.
class LineTally : public std::streambuf {
 public:
  size_t lines = 0, board_stores = 0;
  std::vector<std::string> first;  // the first lines, whole

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) put(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) put(s[i]);
    return n;
  }

 private:
  void put(char c) {
    if (c != '\n') {
      if (current_.size() < 32) current_ += c;
      return;
    }
    if (current_.compare(9, 5, "m fff") == 0) ++board_stores;
    if (first.size() < 200) first.push_back(current_);
    ++lines, current_.clear();
  }
  std::string current_;
};

// Counts, instruction by instruction, those that write a register other than $zero or store.
struct WriteCounter {
  static constexpr bool kObserve = true;
  uint64_t writes = 0;
  void on_execute(const core::Core&, uint32_t, const core::Slot& s) {
    if (s.code >= static_cast<uint8_t>(Op::invalid)) return;
    const auto op = static_cast<Op>(s.code);
    writes += op == Op::sw || (isa::writes_register(op) && s.d != core::kSink);
  }
};

// The image's trace has a line for every instruction that wrote, as counted one by one.
TEST(Trace, TheImage) {
  const core::Image img = core::load_elf(default_image().elf).value();
  const core::Options o;
  LineTally tally;
  std::ostream out(&tally);
  run::Report r;
  {
    run::TraceWriter w(out);
    r = run::run_loaded(img, o, &w);
  }
  EXPECT_EQ(r.verdict, core::Verdict::pass);
  core::Core stepped(img, o);
  WriteCounter counter;
  stepped.run(counter);
  EXPECT_EQ(tally.lines, counter.writes);
  EXPECT_GT(tally.lines, r.instructions / 2);
  size_t board_writes = 0;
  for (const core::BoardAccess& a : r.board) board_writes += a.write;
  EXPECT_EQ(tally.board_stores, board_writes);
  const std::regex line(
      "[0-9a-f]{8} (r([1-9]|[12][0-9]|3[01]) [0-9a-f]{8}|m [0-9a-f]{8} [0-9a-f]{8})");
  for (const std::string& l : tally.first) EXPECT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(tally.first[0], "bfc0038c r4 fffff008");  // the start-up's first constant
}

TEST(Trace, RunCommandWritesTheFileOrStandardOutput) {
  const TempDir dir("trace");
  const std::string trace = (dir.path / "run.trace").string();
  const Cli to_file = bootprobe({"run", default_elf(), "--trace", trace});
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(slurp(trace), trace_of(core::load_elf(default_image().elf).value()));

  // With "-" standard output carries the trace alone, and the report goes to standard error.
  const Cli to_out = bootprobe({"run", default_elf(), "--trace", "-"});
  EXPECT_EQ(to_out.status, 0) << to_out.err;
  EXPECT_EQ(to_out.out, slurp(trace));
  EXPECT_EQ(to_out.err, to_file.out);
  const Cli json = bootprobe({"run", default_elf(), "--trace=-", "--json"});
  EXPECT_EQ(json.out, slurp(trace));
  EXPECT_EQ(json.err.substr(0, 11), "{\"verdict\":") << json.err.substr(0, 40);
  // compare reads it back from standard input.
  const Cli same = bootprobe({"compare", trace, "-"}, {.in = trace});
  EXPECT_EQ(same.status, 0) << same.err;

  const Cli full = bootprobe({"run", default_elf(), "--trace", "-"}, {.out = "/dev/full"});
  EXPECT_EQ(full.status, 73);
  EXPECT_NE(full.err.find("bootprobe run: cannot write the trace to standard output: No space "
                          "left on device\n"),
            std::string::npos)
      << full.err;
}

// A trace cut by a failed write never takes the final name: the previous trace stays whole and
// no temporary file is left beside it. The file-size limit makes the write fail part-way (the
// signal it would raise is ignored, so the write returns EFBIG). Catches a commit made without
// checking the flush, or a trace opened under its final name.
TEST(Trace, ACutTraceLeavesThePreviousOneWhole) {
  const TempDir dir("trace-cut");
  const std::string trace = (dir.path / "run.trace").string();
  ASSERT_EQ(bootprobe({"run", default_elf(), "--trace", trace}).status, 0);
  const std::string whole = slurp(trace);
  const std::string cmd = "trap '' XFSZ; ulimit -f 64; " + shell_quoted(BOOTPROBE_EXE) + " run " +
                          shell_quoted(default_elf()) + " --trace " + shell_quoted(trace) +
                          " >/dev/null 2>" + shell_quoted((dir.path / "err").string());
  const int raw = std::system(("sh -c " + shell_quoted(cmd)).c_str());
  EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 73);
  EXPECT_EQ(slurp(dir.path / "err"),
            "bootprobe run: cannot write the trace to " + trace + ": File too large\n");
  EXPECT_EQ(slurp(trace), whole);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path)) ++files;
  EXPECT_EQ(files, 2u);  // the trace and the error text
}

}  // namespace
}  // namespace bp::test
