// `bootprobe check` on what a core produced: the reference run's own board log and trace agree;
// a core with slt and slti unsigned differs at routine 8's result word, its trace at the first
// wrong slt, which names the case exactly as `run` names it; logs cut short or run on; the
// fast-run switch taken from the log; X digits; a tap that carries only some kinds of event;
// the hints at a load delay slot, a log without board lines and a bus error at a board page;
// malformed inputs and usage.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cli_run.hpp"
#include "core/core.hpp"
#include "image_files.hpp"
#include "object/build_options.hpp"
#include "run/board_log.hpp"
#include "run/run_image.hpp"
#include "run/trace.hpp"

namespace bp::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> board_lines(const std::string& run_output) {
  std::vector<std::string> board;
  for (const std::string& l : lines_of(run_output))
    if (l.rfind("read ", 0) == 0 || l.rfind("write ", 0) == 0) board.push_back(l);
  return board;
}

class Check : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string elf = default_elf();
    reference_ = new Cli(bootprobe({"run", elf}));
    faulty_ =
        new Cli(bootprobe({"run", elf, "--fault", "slt-unsigned", "--fault", "slti-unsigned"}));
    golden_trace_ = new std::vector<std::string>(trace({}));
    faulty_trace_ = new std::vector<std::string>(trace({"slt-unsigned", "slti-unsigned"}));
  }
  static void TearDownTestSuite() {
    delete reference_, delete faulty_, delete golden_trace_, delete faulty_trace_;
  }

  static std::vector<std::string> trace(const std::vector<std::string>& faults) {
    core::Options o;
    o.faults = core::parse_faults(faults).value();
    std::ostringstream out;
    {
      run::TraceWriter w(out);
      run::run_loaded(core::load_elf(default_image().elf).value(), o, &w);
    }
    return lines_of(out.str());
  }

  std::string write(const std::string& name, const std::vector<std::string>& lines) {
    const auto p = dir_.path / name;
    std::ofstream f(p);
    for (const std::string& l : lines) f << l << '\n';
    return p.string();
  }
  std::string write(const std::string& name, const std::string& text) {
    const auto p = dir_.path / name;
    std::ofstream(p) << text;
    return p.string();
  }

  static Cli check(std::vector<std::string> args, const std::string& input = "/dev/null") {
    args.insert(args.begin(), {"check", default_elf()});
    return bootprobe(args, Streams{input});
  }

  static Cli* reference_;
  static Cli* faulty_;
  static std::vector<std::string>* golden_trace_;
  static std::vector<std::string>* faulty_trace_;
  TempDir dir_{"check"};
};
Cli* Check::reference_ = nullptr;
Cli* Check::faulty_ = nullptr;
std::vector<std::string>* Check::golden_trace_ = nullptr;
std::vector<std::string>* Check::faulty_trace_ = nullptr;

TEST_F(Check, TheReferenceRunAgreesWithItself) {
  // The whole output of `run`: its failure and verdict lines are no board accesses.
  const std::string log = write("board.log", reference_->out);
  const std::string trace = write("core.trace", *golden_trace_);
  const Cli c = check({"--board-log", log, "--trace", trace});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  EXPECT_EQ(c.out,
            "board: 79 accesses agree with the reference run\n"
            "traces agree: " +
                std::to_string(golden_trace_->size()) +
                " events\n"
                "verdict: pass  passed 36/36  (the reference run: pass  passed 36/36)\n"
                "the core agrees with the reference core\n");
  // Either alone, and the log from standard input among a simulator's other lines.
  EXPECT_EQ(check({"--trace", trace}).status, 0);
  const std::string noisy = write(
      "noisy.log", "VCD info: dumping\n" + reference_->out + "- bench.v:12: Verilog $finish\n");
  const Cli in = check({"--board-log", "-"}, noisy);
  EXPECT_EQ(in.status, 0) << in.out << in.err;
}

TEST_F(Check, ACoreWithSltUnsigned) {
  const std::string log = write("board.log", faulty_->out);
  const std::string trace = write("core.trace", *faulty_trace_);
  const Cli c = check({"--board-log", log, "--trace", trace});
  EXPECT_EQ(c.status, 1) << c.err;
  const std::vector<std::string> board = board_lines(faulty_->out);
  // Access 19 is routine 8's result word: 7 passed where the reference has 8.
  ASSERT_EQ(board[18], "write display    0xfffff010 0x08000007");
  EXPECT_NE(c.out.find("board: access 19 differs from the reference run\n  " + log +
                       ":19: write display    0xfffff010 0x08000007\n"
                       "  reference: write display    0xfffff010 0x08000008\n"
                       "  the result of routine 8 n8_slt_test; the reference core makes it at bfc"),
            std::string::npos)
      << c.out;
  EXPECT_NE(c.out.find(" (inst_error+0x8) at src/inst/n8_slt.S:"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find("\ntraces differ at event "), std::string::npos) << c.out;
  // The trace names routine 8's case exactly as `run` does; routine 9 is named by the board.
  const auto run_lines = lines_of(faulty_->out);
  const auto slt = std::find_if(run_lines.begin(), run_lines.end(), [](const std::string& l) {
    return l.rfind("failure: test 8 ", 0) == 0;
  });
  ASSERT_NE(slt, run_lines.end()) << faulty_->out;
  EXPECT_NE(c.out.find("\n" + *slt +
                       "\nfailure: test 9 n9_slti_test\n"
                       "verdict: fail  passed 34/36  (the reference run: pass  passed 36/36)\n"
                       "the core differs from the reference core\n"),
            std::string::npos)
      << c.out;

  // The board alone names the routines only; the trace alone names the case.
  const Cli b = check({"--board-log", log});
  EXPECT_EQ(b.status, 1);
  EXPECT_NE(b.out.find("\nfailure: test 8 n8_slt_test\nfailure: test 9 n9_slti_test\n"),
            std::string::npos)
      << b.out;
  const Cli t = check({"--trace", trace});
  EXPECT_EQ(t.status, 1);
  EXPECT_NE(t.out.find("\n" + *slt + "\nthe core differs from the reference core\n"),
            std::string::npos)
      << t.out;
}

TEST_F(Check, LogsThatEndEarlyOrRunOn) {
  std::vector<std::string> board = board_lines(reference_->out);
  ASSERT_EQ(board.size(), 79u);
  std::vector<std::string> cut(board.begin(), board.begin() + 5), more = board;
  more.push_back("write display    0xfffff010 0x25000024");
  struct Row {
    std::vector<std::string> log;
    std::string says;
  };
  const Row rows[] = {
      // Access 6 is the switch read after routine 1's result word.
      {cut, "board: " + (dir_.path / "log").string() +
                " ends after access 5; the reference run goes on\n"
                "  reference: read  switch     0xfffffff4 0x00000001\n"
                "  after routine 1 n1_lui_test; the reference core makes it at bfc"},
      {more, "board: " + (dir_.path / "log").string() +
                 " goes on after the reference run's 79 accesses\n  " +
                 (dir_.path / "log").string() +
                 ":80: write display    0xfffff010 0x25000024\n"
                 "  the result of routine 37\n"},
  };
  for (const Row& row : rows) {
    const Cli c = check({"--board-log", write("log", row.log)});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find(row.says), std::string::npos) << c.out;
  }
  // An X in a value differs from every value.
  std::vector<std::string> x = board;
  x[4] = "write display    0xfffff010 0x0100000x";
  const Cli cx = check({"--board-log", write("log", x)});
  EXPECT_EQ(cx.status, 1);
  EXPECT_NE(cx.out.find("board: access 5 differs from the reference run\n"), std::string::npos)
      << cx.out;
  EXPECT_NE(cx.out.find("  the result of routine 1 n1_lui_test; "), std::string::npos) << cx.out;
}

// A board whose switch read 0 ran the long delays: the reference core reads what the log read.
TEST_F(Check, TheSwitchAsTheLogRead) {
  const Cli slow = bootprobe({"run", default_elf(), "--switch", "0"});
  ASSERT_EQ(slow.status, 0);
  const Cli c = check({"--board-log", write("slow.log", slow.out)});
  EXPECT_EQ(c.status, 0) << c.out;
}

// An image built for another board page: the log's addresses are read at that page.
TEST_F(Check, TheBoardPageOfTheImage) {
  const std::string out = (dir_.path / "moved").string();
  ASSERT_EQ(bootprobe({"build", "--board", "0xbf000000", "--out", out}).status, 0);
  const std::string elf = out + "/image.elf";
  const Cli run = bootprobe({"run", elf});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = write("moved.log", run.out);
  const Cli same = bootprobe({"check", elf, "--board-log", log});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  const Cli other = check({"--board-log", log});
  EXPECT_EQ(other.status, 65);
  EXPECT_NE(other.err.find(":1: no register lamp2 at 0xbf000008 on the board"), std::string::npos)
      << other.err;
}

TEST_F(Check, TracesThatEndOrGoOn) {
  std::vector<std::string> cut(golden_trace_->begin(), golden_trace_->begin() + 100),
      more = *golden_trace_;
  more.push_back("bfc00000 r1 00000000");
  const Cli c = check({"--trace", write("cut", cut)});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(
      c.out.find("traces differ at event 101 (end of trace)\n  " + (dir_.path / "cut").string() +
                 " ends at line 100; reference continues with line 101: "),
      std::string::npos)
      << c.out;
  const Cli m = check({"--trace", write("more", more)});
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.out.find("  reference ends at line " + std::to_string(golden_trace_->size()) + "; " +
                       (dir_.path / "more").string() + " continues with line "),
            std::string::npos)
      << m.out;
}

// A tap without HI, LO, coprocessor 0 or byte-enable ports: check says which kinds the trace
// lacks and checks the rest, and still finds a wrong value among them.
TEST_F(Check, KindsTheTapDoesNotCarry) {
  const std::string out = (dir_.path / "kinds").string();
  ASSERT_EQ(bootprobe({"build", "--tests", "mult,sb,rfe", "--out", out}).status, 0);
  const std::string elf = out + "/image.elf", golden = out + "/golden.trace";
  ASSERT_EQ(bootprobe({"run", elf, "--trace", golden}).status, 0);
  std::vector<std::string> plain;
  size_t hi = 0, lo = 0, c0r = 0, narrow = 0;
  std::ifstream in(golden);
  for (std::string l; std::getline(in, l);) {
    std::istringstream f(l);
    std::string pc, what, address, value, enables;
    f >> pc >> what >> address >> value >> enables;
    if (what == "hi" || what == "lo" || what.rfind("c0r", 0) == 0) {
      ++(what == "hi" ? hi : what == "lo" ? lo : c0r);
      continue;
    }
    if (!enables.empty()) {
      ++narrow;
      l = pc + " m " + address + " " + value;  // the word, as a tap without enables writes it
    }
    plain.push_back(l);
  }
  ASSERT_GT(hi * lo * c0r * narrow, 0u);
  const std::string trace = write("plain.trace", plain);
  const Cli c = bootprobe({"check", elf, "--trace", trace});
  EXPECT_EQ(c.status, 0) << c.out << c.err;
  const std::string has = "trace: " + trace + " has no ";
  EXPECT_EQ(c.out, has + "hi lines: the tap does not carry them; " + std::to_string(hi) +
                       " events of the reference core left out, the rest checked\n" + has +
                       "lo lines: the tap does not carry them; " + std::to_string(lo) +
                       " events of the reference core left out, the rest checked\n" + has +
                       "c0r lines: the tap does not carry them; " + std::to_string(c0r) +
                       " events of the reference core left out, the rest checked\n" + has +
                       "byte enables: the tap does not carry them; " + std::to_string(narrow) +
                       " events of the reference core checked without them, the rest checked\n"
                       "traces agree: " +
                       std::to_string(plain.size()) +
                       " events\n"
                       "the core agrees with the reference core\n");
  // A narrow store's byte outside its lanes does not count; one inside does.
  std::vector<std::string> wrong = plain;
  for (std::string& l : wrong)
    if (l.find(" m 8") != std::string::npos && l.substr(l.size() - 8) == "00000000") {
      l.back() = '1';
      break;
    }
  const Cli w = bootprobe({"check", elf, "--trace", write("wrong.trace", wrong)});
  EXPECT_EQ(w.status, 1) << w.out;
  EXPECT_NE(w.out.find("traces differ at event "), std::string::npos) << w.out;
}

// A core with a load delay slot on the default image: check points at --load-delay where it
// first reads a register the load before it loaded.
TEST_F(Check, ALoadDelaySlotPointsAtLoadDelay) {
  const std::string trace = (dir_.path / "slot.trace").string();
  bootprobe({"run", default_elf(), "--fault", "load-delay-slot", "--trace", trace});
  const Cli c = check({"--trace", trace});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.out.find(", which the lw right before it (at 0xbfc"), std::string::npos) << c.out;
  EXPECT_NE(c.out.find(") loaded: a core with a load delay slot reads the register as it was "
                       "before the load; build the image with --load-delay for such a core\n"),
            std::string::npos)
      << c.out;
  // A divergence elsewhere says nothing of it.
  const Cli slt = check({"--trace", write("slt.trace", *faulty_trace_)});
  EXPECT_EQ(slt.out.find("--load-delay"), std::string::npos) << slt.out;
}

// A log without board lines, and one that ends at a bus error in the image's board page or in
// another one.
TEST_F(Check, NoBoardLinesAndBusErrors) {
  const std::string empty = write("empty.log", "VCD info: dumping\nverdict: none\n");
  const Cli e = check({"--board-log", empty});
  EXPECT_EQ(e.status, 1);
  EXPECT_NE(e.out.find("board: no board accesses found in " + empty +
                       " (lines such as `write lamp2      0xfffff008 0x00000002`)\n"),
            std::string::npos)
      << e.out;

  const std::string out = (dir_.path / "moved").string();
  ASSERT_EQ(bootprobe({"build", "--board", "0xbffff000", "--out", out}).status, 0);
  const std::string log = write("bus.log", "bus error: write at 0xbffff008\n");
  const Cli moved = bootprobe({"check", out + "/image.elf", "--board-log", log});
  EXPECT_EQ(moved.status, 1);
  EXPECT_NE(moved.out.find("board: " + log +
                           ":1: bus error: write at 0xbffff008\n"
                           "  0xbffff008 is the lamp2 register of the image's board page "
                           "0xbffff000 (from the image's build note): the board answered at "
                           "another page; give it this one (sim.sh reads it from the note, or "
                           "--board 0xbffff000)\n"),
            std::string::npos)
      << moved.out;
  const Cli other = check({"--board-log", log});
  EXPECT_NE(other.out.find("  0xbffff008 is where the lamp2 register would be in page 0xbffff000, "
                           "but the image's board page is 0xfffff000 (the default page; the "
                           "image has no build note)\n"),
            std::string::npos)
      << other.out;
  // Elsewhere than at a board register nothing more is said.
  const Cli ram = check({"--board-log", write("ram.log", "bus error: read at 0x00400000\n")});
  EXPECT_EQ(ram.out.find("bus error"), std::string::npos) << ram.out;
}

TEST_F(Check, MalformedInputsAndUsage) {
  const std::string good = write("good.log", reference_->out);
  struct Row {
    std::string log, why;
  };
  const Row bad_logs[] = {
      {"write lamp2      0xfffff004 0x00000001", ":1: no register lamp2 at 0xfffff004"},
      {"read  lamp1      0xfffff004 0x00000001", ":1: the image does not read the lamp1"},
      {"write display    0xfffff010", ":1: a board access needs"},
      {"# a comment\nwrite display    0xfffff010 0x1", ":2: the address and the value are"},
      {"write display    fffff010 0x00000001", ":1: the address and the value are"},
      {"write display    0xfffff010 0x00000001 more", ":1: unexpected text after the value"},
      // A line is bounded as a trace line is: 256 characters are a line, 257 too long.
      {std::string(256, 'x') + "\nwrite display    0xfffff010", ":2: a board access needs"},
      {"# a comment\n" + std::string(257, 'x'), ":2: line too long"},
  };
  for (const Row& row : bad_logs) {
    const std::string log = write("bad.log", row.log + "\n");
    const Cli c = check({"--board-log", log});
    EXPECT_EQ(c.status, 65) << row.log;
    EXPECT_EQ(c.err.rfind("bootprobe check: " + log + row.why, 0), 0u) << c.err;
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
  }
  // A line without an end is refused at its limit, not read into the memory.
  const Cli zero = check({"--board-log", "/dev/zero"});
  EXPECT_EQ(zero.status, 65);
  EXPECT_EQ(zero.err, "bootprobe check: /dev/zero:1: line too long\n");
  const std::string broken = write("broken.trace", std::vector<std::string>{"bfc00000 r4"});
  EXPECT_EQ(check({"--trace", broken}).status, 65);
  EXPECT_EQ(check({"--trace", (dir_.path / "missing").string()}).status, 65);
  EXPECT_EQ(bootprobe({"check", good, "--board-log", good}).status, 65) << "not an image";

  const std::vector<std::vector<std::string>> usage = {
      {"check"},
      {"check", default_elf()},
      {"check", default_elf(), "--trace"},
      {"check", default_elf(), "--board-log", "-", "--trace", "-"},
      {"check", default_elf(), "--board-log", good, "--fast"},
      {"check", default_elf(), default_elf(), "--board-log", good},
  };
  for (const auto& args : usage) {
    const Cli u = bootprobe(args);
    EXPECT_EQ(u.status, 64) << args.back();
    EXPECT_NE(u.err.find("usage: bootprobe check IMAGE [--board-log FILE] [--trace FILE]"),
              std::string::npos)
        << u.err;
  }
}

// A stream that gives two lines and then fails as a disk does, with the system's reason.
struct FailingBuf : std::streambuf {
  std::string text = "write display    0xfffff010 0x00000000\nplain line\n";
  bool given = false;
  int_type underflow() override {
    if (!given) {
      given = true;
      setg(text.data(), text.data(), text.data() + text.size());
      return traits_type::to_int_type(text[0]);
    }
    errno = EIO;
    throw std::ios_base::failure("device gone");
  }
};

TEST(BoardLog, AReadErrorIsNamedWithTheSystemsReason) {
  FailingBuf buf;
  std::istream in(&buf);
  const auto r = run::read_board_log(in, "sim.log", object::kDefaultBoard);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "sim.log:3: Input/output error");
}

}  // namespace
}  // namespace bp::test
