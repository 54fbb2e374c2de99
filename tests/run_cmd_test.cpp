// `bootprobe run` on hand-made images: usage errors, unreadable images, exit status by verdict,
// the text and JSON output, and the options an image records.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_run.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

namespace fs = std::filesystem;
using isa::lui;
using isa::mem;
using isa::r3;
using R = isa::Reg;

// Adjacent literals join into one line with no line break. BadFaultNames compares the whole of
// stderr with it, so any change to the usage text has to be repeated here to the letter.
constexpr const char* kUsage =
    "usage: bootprobe run IMAGE [--switch V] [--limit N] [--json] [--fault NAME]... "
    "[--trace FILE] [--load-delay] [--log FILE] [--log-from AT] [--log-to AT]";

// Each test writes its images into its own directory and runs the command on them through run_cli,
// which hands back the exit status, stdout and stderr for the test to compare.
class RunCmd : public ::testing::Test {
 protected:
  // The running test's name is part of the directory name, so two tests of this suite don't ask
  // for the same name. Asking for the current test works here because a fixture is constructed
  // while its test is running; outside a test the pointer would be null.
  TempDir dir_{std::string("run-cmd-") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  // The arguments are taken by value because "run" is inserted in front of them; the const lists
  // in BadFaultNames could not be changed in place.
  Cli run_cli(std::vector<std::string> args) {
    args.insert(args.begin(), "run");
    return bootprobe(args);
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // The stream is a temporary, closed at the end of its statement, so the bytes are on disk
    // before the path is returned. Binary mode keeps them unchanged. Writing a name a second time
    // replaces the earlier file.
    const fs::path p = dir_.path / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  // Lamps set to `lamps`, then the finish register written `finish`, then idle.
  std::string verdict_image(int16_t lamps, int16_t finish) {
    // The small negative constants sign-extend to the board's addresses: -0xFF8 is 0xFFFFF008
    // (lamp2), -0xFFC is 0xFFFFF004 (lamp1) and -16 is 0xFFFFFFF0 (finish). The file name is
    // fixed, so a second call in the same test overwrites the first image: run one before making
    // the next.
    return write("verdict.elf",
                 make_elf({li(R::t1, lamps), li(R::t0, -0xFF8), mem(Op::sw, R::t1, R::t0, 0),
                           li(R::t0, -0xFFC), mem(Op::sw, R::t1, R::t0, 0), li(R::t0, -16),
                           li(R::t2, finish), mem(Op::sw, R::t2, R::t0, 0)}));
  }
};

// The fault names are checked by the core's parser; the other usage errors, shared by every
// command, are in cli_messages_test.cpp.
TEST_F(RunCmd, BadFaultNames) {
  // The image itself is good, so the fault name is the one thing each case can be refused for. The
  // cases cover a near miss that gets a suggestion, a name with nothing close to it, a stuck fault
  // on sw, which writes no register, and two known names that exclude each other. The last case
  // also mixes the `--fault NAME` and `--fault=NAME` spellings.
  const std::string img = verdict_image(1, 0xFF);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{img, "--fault", "nor-as-xor"},
       "unknown fault 'nor-as-xor'; did you mean 'nor-as-or'? (bootprobe faults lists them)"},
      {{img, "--fault", "slt-unsignd"},
       "unknown fault 'slt-unsignd'; did you mean 'slt-unsigned'? (bootprobe faults lists them)"},
      {{img, "--fault", "zzz"}, "unknown fault 'zzz' (bootprobe faults lists them)"},
      {{img, "--fault", "stuck:sw:1:1"},
       "fault 'stuck:sw:1:1': I must be an instruction that writes a register, one of sll srl sra "
       "sllv srlv srav add addu sub subu and or xor nor slt sltu jal addi addiu slti sltiu andi "
       "ori xori lui lw lb lbu lh lhu lwl lwr mult multu div divu mfhi mflo mthi mtlo bltzal "
       "bgezal jalr mfc0"},
      {{img, "--fault", "jal-no-link", "--fault=jal-link-plus4"},
       "faults jal-no-link and jal-link-plus4 contradict"},
  };
  // A usage error exits with 64, puts the message and then the usage line on stderr, and leaves
  // stdout empty, so a script reading the output gets nothing to misread.
  for (const auto& [args, message] : cases) {
    const Cli r = run_cli(args);
    EXPECT_EQ(r.status, 64) << message;
    EXPECT_EQ(r.err, "bootprobe run: " + message + "\n" + kUsage + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(RunCmd, MalformedImage) {
  // Five letters without the ELF magic number. The file can be read, so this is a data error with
  // status 65 and no usage line, unlike the 64 of a wrong command line.
  const std::string junk = write("junk.elf", {'h', 'e', 'l', 'l', 'o'});
  const Cli bad = run_cli({junk});
  EXPECT_EQ(bad.status, 65);
  EXPECT_EQ(bad.err, "bootprobe run: " + junk + ": not an ELF file\n");
  EXPECT_EQ(bad.out, "");
}

TEST_F(RunCmd, ExitStatusFollowsTheVerdict) {
  // Status 0 is pass, 1 is fail and 2 is no verdict. Lamps at 1 with finish at 0xFF pass, lamps at
  // 2 with the same finish fail, and a finish value of 0 decides nothing.
  EXPECT_EQ(run_cli({verdict_image(1, 0xFF)}).status, 0);
  EXPECT_EQ(run_cli({verdict_image(2, 0xFF)}).status, 1);
  EXPECT_EQ(run_cli({verdict_image(1, 0)}).status, 2);
  // The finish store is the eighth instruction of the image, so a limit of 3 ends the run just
  // after the lamp2 store and no verdict can be reached. The next line gives the same limit in
  // hexadecimal and with an equals sign.
  EXPECT_EQ(run_cli({verdict_image(1, 0xFF), "--limit", "3"}).status, 2);
  EXPECT_EQ(run_cli({verdict_image(1, 0xFF), "--limit=0x3"}).status, 2);
}

// The numbers at the ends of their range reach the core as given: a limit of 0 runs nothing, 3
// three instructions, the largest count (in either base) runs to the verdict; the switch word at
// either end is the word the core reads.
TEST_F(RunCmd, NumbersAtTheEndsOfTheirRange) {
  const std::string img = verdict_image(1, 0xFF);
  // The two long numbers are both 2^64 - 1, the largest 64-bit count. The image goes idle after 64
  // instructions, so such a limit must not wrap round or be taken for a small one.
  const std::pair<const char*, const char*> limits[] = {
      {"0", "verdict: none  passed 0/0  instructions 0  end limit\n"},
      {"3", "verdict: none  passed 0/0  instructions 3  end limit\n"},
      {"0x3", "verdict: none  passed 0/0  instructions 3  end limit\n"},
      {"18446744073709551615", "verdict: pass  passed 0/0  instructions 64  end idle\n"},
      {"0xFFFFFFFFFFFFFFFF", "verdict: pass  passed 0/0  instructions 64  end idle\n"},
  };
  for (const auto& [limit, verdict] : limits) {
    const Cli r = run_cli({img, "--limit", limit});
    // Only the end of the output is compared, because board lines may come first: with a limit of
    // 3 the lamp2 write has already been listed.
    EXPECT_TRUE(r.out.ends_with(verdict)) << limit << ": " << r.out;
    EXPECT_EQ(r.err, "") << limit;
  }
  // -12 sign-extends to 0xFFFFFFF4, the switch's address, so the image makes exactly one board
  // access and its value is the word given on the command line.
  const std::string reads =
      write("switch.elf", make_elf({li(R::t0, -12), mem(Op::lw, R::t1, R::t0, 0)}));
  for (const auto& [word, read] :
       {std::pair{"0", "0x00000000"}, std::pair{"4294967295", "0xffffffff"},
        std::pair{"0xFFFFFFFF", "0xffffffff"}}) {
    const auto j = JsonReader::parse(run_cli({reads, "--json", "--switch", word}).out);
    ASSERT_TRUE(j) << word;
    // The size is asserted before item 0 is taken. If the board list were absent, the reader would
    // give an empty value, and indexing its items would run past the end.
    ASSERT_EQ((*j)["board"].items.size(), 1u) << word;
    EXPECT_EQ((*j)["board"].items[0]["value"].s, read) << word;
  }
}

TEST_F(RunCmd, TextOutputListsAccessesThenTheVerdict) {
  // The board lines follow the order of the stores in verdict_image: lamp2, then lamp1, then
  // finish. Both lamps get the same value, 2 here, which together with finish 0xFF makes the
  // verdict fail.
  const Cli r = run_cli({verdict_image(2, 0xFF)});
  EXPECT_EQ(r.out,
            "write lamp2      0xfffff008 0x00000002\n"
            "write lamp1      0xfffff004 0x00000002\n"
            "write finish     0xfffffff0 0x000000ff\n"
            "verdict: fail  passed 0/0  instructions 64  end idle\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(RunCmd, JsonOutputAndSwitchOption) {
  const std::string img =
      write("switch.elf", make_elf({li(R::t0, -12), mem(Op::lw, R::t1, R::t0, 0)}));
  const Cli r = run_cli({img, "--json", "--switch", "0x80000000"});
  // The image reads the switch but never writes finish, so there is no verdict and the status is 2
  // although nothing went wrong in the run.
  EXPECT_EQ(r.status, 2);
  auto j = JsonReader::parse(r.out);
  ASSERT_TRUE(j) << r.out;
  ASSERT_EQ((*j)["board"].items.size(), 1u);
  // Words are JSON strings in hexadecimal, not numbers, so the text member is compared. A word
  // with only the top bit set shows that the value isn't treated as negative.
  EXPECT_EQ((*j)["board"].items[0]["value"].s, "0x80000000");
  EXPECT_EQ((*j)["verdict"].s, "none");
}

TEST_F(RunCmd, FaultModelsChangeTheRun) {
  // The board addresses are addiu constants: zero-extended they are nowhere on the board.
  const std::string img = verdict_image(1, 0xFF);
  const Cli r = run_cli({img, "--fault", "addiu-zero-extend"});
  EXPECT_EQ(r.status, 2);
  // The low 16 bits of -0xFF8 are 0xF008, so zero extension gives 0x0000f008 in place of
  // 0xfffff008. The first store is the third instruction, at 0xbfc00000 + 8, and the run ends
  // there. The instruction's own line is followed by the plain bus error line.
  EXPECT_NE(r.out.find("failure: 0xbfc00008 sw $t1,0($t0) $t1=0x00000001 $t0=0x0000f008 address "
                       "0x0000f008  bus error: word store at 0x0000f008\n"
                       "bus error: word store at 0x0000f008  pc 0xbfc00008\n"),
            std::string::npos)
      << r.out;
  // Two faults that leave this image alone.
  EXPECT_EQ(run_cli({img, "--fault", "nor-as-or", "--fault", "stuck:sltu:3:1"}).status, 0);
}

// The default image: a run stopped early counts its passes out of the image's 36 routines, and a
// core whose first return goes to address 0 names that return in the text and in JSON.
TEST_F(RunCmd, DefaultImageStoppedOrLost) {
  // The limit cuts the run after four routines have reported. The total still has to be 36, since
  // it comes from the image and not from the routines seen so far.
  const Cli cut = run_cli({default_elf(), "--limit", "20000"});
  EXPECT_EQ(cut.status, 2);
  EXPECT_TRUE(cut.out.ends_with("verdict: none  passed 4/36  instructions 20000  end limit\n"))
      << cut.out;
  const auto j = JsonReader::parse(run_cli({default_elf(), "--limit", "20000", "--json"}).out);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["passed"].n, 4);
  EXPECT_EQ((*j)["total"].n, 36);
  // The routine list holds just the four that reported, while "total" above counts all 36.
  EXPECT_EQ((*j)["routines"].items.size(), 4u);

  // Without the link, jal leaves $ra at 0, so the first routine's jr goes to address 0 and the
  // fetch there fails.
  const Cli lost = run_cli({default_elf(), "--fault", "jal-no-link"});
  EXPECT_EQ(lost.status, 2);
  EXPECT_NE(lost.out.find("failure: test 1 n1_lui_test src/inst/n1_lui.S:221 jr $ra $ra=0x00000000 "
                          " bus error: word fetch at 0x00000000, the target of the jr at 0x"),
            std::string::npos)
      << lost.out;
  EXPECT_NE(lost.out.find("\nbus error: word fetch at 0x00000000\n"), std::string::npos);
  const auto lj =
      JsonReader::parse(run_cli({default_elf(), "--fault", "jal-no-link", "--json"}).out);
  ASSERT_TRUE(lj);
  // The same fetch is described twice in the JSON: at the top level as the end of the run, and in
  // the one failure as the instruction that caused it.
  EXPECT_EQ((*lj)["access"].s, "fetch");
  EXPECT_EQ((*lj)["address"].s, "0x00000000");
  ASSERT_EQ((*lj)["failures"].items.size(), 1u);
  const Json& f = (*lj)["failures"].items[0];
  EXPECT_EQ(f["name"].s, "n1_lui_test");
  EXPECT_EQ(f["line"].n, 221);
  EXPECT_EQ(f["instruction"].s, "jr $ra");
  EXPECT_EQ(f["access"].s, "fetch");
  // This is the address of the jr in boot memory, not the address 0 it jumped to; only its first
  // digits are fixed.
  EXPECT_TRUE(f["pc"].s.starts_with("0xbfc")) << f["pc"].s;
}

TEST_F(RunCmd, StuckImagesStopWithoutAVerdict) {
  // A branch offset counts words from the delay slot. The branch is at 0xbfc00004 and its slot at
  // 0xbfc00008, so -1 leads back to the branch itself, and with a nop in the slot no register or
  // memory can change.
  const std::string img = write("stuck.elf", make_elf({li(R::t0, 1), beq_zero(-1), kNop}));
  const Cli r = run_cli({img});
  EXPECT_EQ(r.status, 2);
  // The count is 1 because only the li before the branch is counted; the run stops at the loop
  // instead of spinning until the limit.
  EXPECT_EQ(r.out,
            "stuck: the branch at 0xbfc00004 jumps to itself and nothing can change\n"
            "verdict: none  passed 0/0  instructions 1  end stuck\n");
  const auto j = JsonReader::parse(run_cli({img, "--json"}).out);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["end"].s, "stuck");
  EXPECT_EQ((*j)["pc"].s, "0xbfc00004");
}

TEST_F(RunCmd, FaultsAreReported) {
  // lui and ori build 0x7FFFFFFF, the largest signed word. Adding 1 with addi overflows and traps,
  // where addiu would wrap. The addi is the third instruction, hence the address 0xbfc00008 below.
  const std::string img =
      write("overflow.elf", make_elf({lui(R::t0, 0x7FFF), isa::imm(Op::ori, R::t0, R::t0, 0xFFFF),
                                      isa::imm(Op::addi, R::t1, R::t0, 1)}));
  const Cli text = run_cli({img});
  EXPECT_EQ(text.status, 2);
  EXPECT_NE(text.out.find("exception: overflow  epc 0xbfc00008\n"), std::string::npos) << text.out;
  const auto j = JsonReader::parse(run_cli({img, "--json"}).out);
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["cause"].s, "overflow");
  EXPECT_EQ((*j)["pc"].s, "0xbfc00008");
}

// The lamps get what the switch read gives the very next instruction: 1 on an interlocked core,
// the register's old 0 on one with a load delay slot.
std::vector<uint32_t> lamps_from_the_switch() {
  // The or comes straight after the lw on purpose: an instruction put between them would hide the
  // difference in timing. Both lamps are written from its result, and finish gets 0xFF either way,
  // so the lamps alone decide between status 0 and status 2.
  return {li(R::t0, -12),
          mem(Op::lw, R::t1, R::t0, 0),
          r3(Op::or_, R::t2, R::t1, R::zero),
          li(R::t0, -0xFF8),
          mem(Op::sw, R::t2, R::t0, 0),
          li(R::t0, -0xFFC),
          mem(Op::sw, R::t2, R::t0, 0),
          li(R::t0, -16),
          li(R::t3, 0xFF),
          mem(Op::sw, R::t3, R::t0, 0)};
}

TEST_F(RunCmd, TheLoadTimingComesFromTheImageOrTheOption) {
  // Both images hold the same instructions. They differ only in the build note, which records the
  // load delay, so a difference in status between them comes from the note.
  object::BuildOptions delayed;
  delayed.load_delay = true;
  const std::string plain = write("plain.elf", make_elf(lamps_from_the_switch()));
  const std::string noted =
      write("noted.elf", make_elf(lamps_from_the_switch(), {}, {}, object::build_note(delayed)));
  // The plain image passes on interlocked loads and gets no verdict with a delay slot. The noted
  // one behaves like the second case without any option on the command line.
  EXPECT_EQ(run_cli({plain}).status, 0);
  EXPECT_EQ(run_cli({plain, "--load-delay"}).status, 2);
  EXPECT_EQ(run_cli({noted}).status, 2);
  // The option and the fault model are one timing: given together, it is still one.
  EXPECT_EQ(run_cli({noted, "--load-delay", "--fault", "load-delay-slot"}).status, 2);
  EXPECT_EQ(run_cli({plain, "--fault", "load-delay-slot", "--load-delay"}).status, 2);
}

TEST_F(RunCmd, AnImageBuiltWithOptionsRunsWithoutThem) {
  // The image is built for another board address and for delayed loads, then run with no options.
  // It can pass only if the run takes both settings from the image.
  const fs::path out = dir_.path / "built";
  ASSERT_EQ(bootprobe({"build", "--board", "0xBFFFF000", "--load-delay", "--cases", "2", "--out",
                       out.string()})
                .status,
            0);
  const Cli r = run_cli({(out / "image.elf").string()});
  EXPECT_EQ(r.status, 0) << r.out;
  // The lamp2 write has to appear at the new base, 0xbffff000 + 8, and no address of the default
  // board, which begins with 0xfffff, may be left in the output.
  EXPECT_NE(r.out.find("write lamp2      0xbffff008 0x00000002\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("0xfffff"), std::string::npos) << r.out;
  // The default image relies on interlocked loads.
  const Cli d = run_cli({default_elf(), "--load-delay"});
  // The run gets to its end and fails, so the status is 1 and not 2. Tests 18 and 20 must be among
  // the failures.
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.out.find("failure: test 18 "), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("failure: test 20 "), std::string::npos) << d.out;
}

}  // namespace
}  // namespace bp::test
