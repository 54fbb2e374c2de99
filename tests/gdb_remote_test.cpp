// `bootprobe debug` under gdb-multiarch, as a user drives it: a routine and a case's line broken
// on, continue, the registers, a branch stepped with its delay slot, RAM written and read, the
// finish write and the exit with the verdict, and the failing case of a fault model; the stop
// reasons and the packets on hand-made images.
#include "run/gdb_remote.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "cli_run.hpp"
#include "core/step_loop.hpp"
#include "core_images.hpp"
#include "image_files.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

using R = isa::Reg;

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

struct Session {
  std::string gdb;     // gdb's output
  std::string server;  // what bootprobe debug printed
  int server_status = -1;
};

// bootprobe debug on `elf` with `extra` options, and gdb-multiarch -batch running `commands`
// against it; both ended.
Session debug(const std::string& elf, const std::vector<std::string>& commands,
              const std::string& extra = "") {
  const TempDir dir("gdb-remote");
  Session s;
  FILE* server = popen(
      (shell_quoted(BOOTPROBE_EXE) + " debug " + shell_quoted(elf) + " --port 0 " + extra + " 2>&1")
          .c_str(),
      "r");
  if (!server) return s;
  char line[256];
  if (!fgets(line, sizeof line, server)) {
    s.server_status = pclose(server);
    return s;
  }
  s.server = line;
  std::smatch m;
  const std::string first = line;
  if (!std::regex_search(first, m, std::regex("127\\.0\\.0\\.1:([0-9]+)"))) {
    pclose(server);
    return s;
  }
  {
    std::ofstream f(dir.path / "commands");
    f << "set architecture mips:3000\ntarget remote :" << m[1] << "\n";
    for (const std::string& c : commands) f << c << "\n";
  }
  s.gdb = run_tool("timeout 60 gdb-multiarch -nx -batch -iex 'set debuginfod enabled off' -x " +
                   (dir.path / "commands").string() + " " + shell_quoted(elf))
              .out;
  while (fgets(line, sizeof line, server)) s.server += line;
  const int raw = pclose(server);
  s.server_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return s;
}

class GdbRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_tool("gdb-multiarch"))
        << "gdb-multiarch is missing (Debian package gdb-multiarch)";
  }
};

// The first branch of routine 8 after its entry, and where the reference core is after it and
// its delay slot.
std::pair<uint32_t, uint32_t> branch_of_slt(const core::Image& image) {
  const object::Symbol* slt = image.find("n8_slt_test");
  core::Core core(image);
  while (core.pc() != slt->value) (void)core.step();
  while (!isa::is_branch(isa::decode(*core.peek(core.pc())).op)) (void)core.step();
  const uint32_t branch = core.pc();
  (void)core.step();
  (void)core.step();
  return {branch, core.pc()};
}

TEST_F(GdbRemote, BreakStepRegistersMemoryAndTheEnd) {
  const auto loaded = core::load_elf(default_image().elf);
  ASSERT_TRUE(loaded);
  const auto [branch, after] = branch_of_slt(loaded.value());
  const Session s = debug(default_elf(), {
                                             "break n8_slt_test",
                                             "continue",
                                             "info registers",
                                             "break *" + hex(branch),
                                             "continue",
                                             "stepi",
                                             "printf \"pc after %x\\n\", $pc",
                                             "set {int}0x80000100 = 0x12345678",
                                             "set {char}0x80000105 = 0x5a",
                                             "x/4x 0x80000100",
                                             "delete",
                                             "continue",
                                             "continue",
                                         });
  EXPECT_NE(s.gdb.find("Breakpoint 1, n8_slt_test () at src/inst/n8_slt.S:8"), std::string::npos)
      << s.gdb;
  // The registers in gdb's order, the pc at the routine, Status with BEV still set.
  EXPECT_TRUE(std::regex_search(s.gdb, std::regex(R"(zero +at +v0 +v1 +a0 +a1 +a2 +a3)")));
  EXPECT_TRUE(std::regex_search(
      s.gdb, std::regex(R"(sr +lo +hi +bad +cause +pc\s+00400000 [0-9a-f]{8} [0-9a-f]{8} )"
                        R"([0-9a-f]{8} [0-9a-f]{8} )" +
                        std::string(hex(loaded.value().find("n8_slt_test")->value)).substr(2))))
      << s.gdb;
  EXPECT_NE(s.gdb.find("pc after " + hex(after).substr(2)), std::string::npos) << s.gdb;
  EXPECT_TRUE(std::regex_search(
      s.gdb, std::regex(R"(0x80000100:\s+0x12345678\s+0x00005a00\s+0x00000000\s+0x00000000)")))
      << s.gdb;
  EXPECT_NE(s.gdb.find("bootprobe: the finish register written 0x000000ff"), std::string::npos)
      << s.gdb;
  EXPECT_NE(s.gdb.find("exited normally"), std::string::npos) << s.gdb;
  EXPECT_EQ(s.server_status, 0) << s.server;
  EXPECT_NE(s.server.find("the debugger has gone"), std::string::npos) << s.server;
}

// With slt-unsigned the reference core computes the failing case's wrong result; gdb, broken at
// that case's line and stepped through its slt, shows it in the case's register.
TEST_F(GdbRemote, TheFailingCaseOfAFaultModel) {
  const auto run = bootprobe({"run", default_elf(), "--fault", "slt-unsigned", "--json"});
  ASSERT_EQ(run.status, 1) << run.err;
  const auto report = JsonReader::parse(run.out);
  ASSERT_TRUE(report);
  const Json& failure = (*report)["failures"].items.at(0);
  const std::string where = failure["file"].s + ":" + std::to_string(int(failure["line"].n));
  ASSERT_EQ(failure["instruction"].s, "slt $v0,$t0,$t1");
  const uint32_t result = static_cast<uint32_t>(std::stoul(failure["result"].s, nullptr, 16));
  ASSERT_NE(failure["result"].s, failure["expected"].s);

  const Session s = debug(default_elf(),
                          {
                              "break " + where,
                              "continue",
                              // to the case's slt (SPECIAL, function 0x2a), and through it
                              "while ((*(unsigned int *)$pc) & 0xfc00003f) != 0x2a",
                              "  stepi",
                              "end",
                              "stepi",
                              "printf \"v0 is %x\\n\", $v0",
                              "continue",
                              "continue",
                          },
                          "--fault slt-unsigned");
  EXPECT_NE(s.gdb.find("Breakpoint 1, "), std::string::npos) << s.gdb;
  EXPECT_NE(s.gdb.find("v0 is " + hex(result).substr(2) + "\n"), std::string::npos) << s.gdb;
  EXPECT_NE(s.gdb.find("exited with code 01"), std::string::npos) << s.gdb;
  EXPECT_EQ(s.server_status, 0);
}

// The packets themselves, and the stops that end a run: the exception loop, a bus error and the
// limit, each with its signal and its reason.
TEST(GdbTarget, PacketsAndStops) {
  std::string console;
  {
    const core::Image image = with_handler({li(R::t0, 5), isa::trap_code(Op::syscall, 0)},
                                           {isa::jump(Op::j, kExcLoop), kNop});
    run::GdbTarget t(image, {});
    EXPECT_EQ(t.answer("g", console).size(), 8u * run::kGdbRegisters);
    EXPECT_EQ(t.answer("p25", console), "0000c0bf");  // the pc, little-endian
    EXPECT_EQ(t.answer("p20", console), "00004000");  // Status: BEV
    EXPECT_EQ(t.answer("p26", console), "xxxxxxxx");  // the floating-point unit's
    EXPECT_EQ(t.answer("mbfc00000,4", console), "05000824");
    EXPECT_EQ(t.answer("Mbfc00000,4:00000000", console), "E01");  // boot memory is read-only
    EXPECT_EQ(t.answer("M80000002,2:abcd", console), "OK");
    EXPECT_EQ(t.answer("m80000000,4", console), "0000abcd");
    EXPECT_EQ(t.answer("m00001000,4", console), "E01");
    EXPECT_EQ(t.answer("s", console), "S05");
    EXPECT_EQ(t.answer("p8", console), "05000000");
    EXPECT_EQ(t.answer("P8=78563412", console), "OK");
    EXPECT_EQ(t.core().reg(8), 0x12345678u);
    console.clear();
    EXPECT_EQ(t.answer("c", console), "S0b");
    EXPECT_EQ(console, "bootprobe: the exception loop, after syscall at 0xbfc00004\n");
    EXPECT_EQ(t.answer("c", console), "S0b");  // nothing more to run
  }
  {
    const core::Image image =
        with_handler({isa::lui(R::t0, 0xBF00), isa::mem(Op::lw, R::t1, R::t0, 0)}, {});
    run::GdbTarget t(image, {});
    console.clear();
    EXPECT_EQ(t.answer("c", console), "S0a");
    EXPECT_EQ(console,
              "bootprobe: bus error: word load at 0xbf000000 by the instruction at 0xbfc00004\n");
  }
  {
    const core::Image image = with_handler({beq_zero(-1), li(R::t0, 1)}, {});
    core::Options options;
    options.limit = 100;
    run::GdbTarget t(image, options);
    EXPECT_EQ(t.answer("Z0,bfc00004,4", console), "OK");
    EXPECT_EQ(t.answer("c", console), "S05");
    EXPECT_EQ(t.answer("p25", console), "0400c0bf");
    EXPECT_EQ(t.answer("z0,bfc00004,4", console), "OK");
    console.clear();
    EXPECT_EQ(t.answer("c", console), "S18");
    EXPECT_EQ(console, "bootprobe: the instruction limit, after 100 instructions\n");
  }
}

}  // namespace
}  // namespace bp::test
