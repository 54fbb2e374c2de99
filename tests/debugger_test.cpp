// The GNU debugger and object dumper on the default image as a core builder uses them: every
// routine a function with its source file and line, a routine listed and broken on by name, a
// case by file and line; the sources found from another folder as the README says.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "files/sources.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"

namespace {

using namespace bp;
using test::default_image;
using test::default_image_dir;

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

// gdb in batch mode on the default image, run in `cwd`, the commands one a line; its standard
// output and error.
std::string gdb(const std::filesystem::path& cwd, const std::vector<std::string>& commands) {
  const test::TempDir dir("gdb");
  const auto script = dir.path / "commands";
  {
    std::ofstream f(script);
    for (const std::string& c : commands) f << c << "\n";
  }
  const test::ToolRun r = test::run_tool("cd '" + cwd.string() +
                                         "' && gdb-multiarch -nx -batch -iex 'set "
                                         "debuginfod enabled off' -x '" +
                                         script.string() + "' '" + test::default_elf() + "'");
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  return r.out;
}

std::vector<std::string> source_lines(const image::Module& m) {
  std::ifstream f(default_image_dir() / files::source_path(m));
  std::vector<std::string> lines = {""};  // line numbers count from 1
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}

struct Placed {
  const image::Module& module;
  const image::Placement& placement;
};

Placed routine(int number) {
  const image::Linked& l = default_image().linked;
  for (std::size_t i = 0; i < l.modules.size(); ++i)
    if (l.modules[i].number == number) return {l.modules[i], l.placements[i]};
  throw std::runtime_error("no routine " + std::to_string(number));
}

class Debugger : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::have_tool("gdb-multiarch"))
        << "gdb-multiarch is missing (Debian package gdb-multiarch)";
  }
};

// `info functions` puts each of the 36 routines under its source file, declared on line 8, and
// none among the symbols without debugging data (a unit without its subprogram, or one named
// or placed wrong, would put it there or under another file or line).
TEST_F(Debugger, ListsEveryRoutineUnderItsSourceFile) {
  const std::string out = gdb(default_image_dir(), {"info functions _test$"});
  std::map<std::string, std::string> found;  // routine -> "file:line", or "none"
  std::string file;
  std::istringstream in(out);
  const std::regex file_head(R"(File (\S+):)"), declared(R"((\d+):\s+void (\w+)\(void\);)"),
      bare(R"(0x[0-9a-f]+\s+(\w+))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, file_head)) file = m[1];
    if (std::regex_match(line, m, declared)) found[m[2]] = file + ":" + m[1].str();
    if (std::regex_match(line, m, bare)) found[m[1]] = "none";
  }
  for (int k = 1; k <= inst::kDefaultRoutines; ++k) {
    const Placed p = routine(k);
    EXPECT_EQ(found[p.module.routine], files::source_path(p.module) + ":8")
        << p.module.routine << " in\n"
        << out;
  }
}

// A routine listed around its first line and broken on at its first word, and a case found by
// file and line, in three kinds of routine: a standard one (case k on line 9 + k), the
// upper-immediate one (a group's first case behind its offset reset) and a delay-slot one.
TEST_F(Debugger, ListsAndBreaksOnARoutineAndACase) {
  struct Case {
    int routine;
    std::size_t line;  // a source line with instructions
  } const cases[] = {{8, 12}, {1, 12}, {19, 13}};
  for (const Case& c : cases) {
    const Placed p = routine(c.routine);
    const std::string name = p.module.routine, file = files::source_path(p.module);
    SCOPED_TRACE(name);
    const std::size_t j = c.line - image::kFirstSourceLine;
    ASSERT_FALSE(p.module.lines[j].instrs.empty());
    const uint32_t at = p.placement.line_address[j];
    const uint32_t end = at + 4 * static_cast<uint32_t>(p.module.lines[j].instrs.size());
    const std::string line = std::to_string(c.line);
    const std::string out =
        gdb(default_image_dir(), {"list " + name, "break " + name, "break " + file + ":" + line,
                                  "info line " + file + ":" + line});
    const std::vector<std::string> src = source_lines(p.module);
    // gdb centres the listing on the routine's line: lines 3 to 12, from the first line out.
    for (std::size_t k = 3; k <= 12; ++k) {
      std::string listed = std::to_string(k);
      listed += '\t';
      listed += src[k];
      listed += '\n';
      EXPECT_TRUE(out.find(listed) == 0 || out.find("\n" + listed) != std::string::npos)
          << "line " << k << " of\n"
          << out;
    }
    EXPECT_NE(
        out.find("Breakpoint 1 at " + hex(p.placement.address) + ": file " + file + ", line 8.\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Breakpoint 2 at " + hex(at) + ": file " + file + ", line " + line + ".\n"),
              std::string::npos)
        << out;
    const auto offset = [&](uint32_t a) {
      return hex(a) + " <" + name + "+" + std::to_string(a - p.placement.address) + ">";
    };
    EXPECT_NE(out.find("Line " + line + " of \"" + file + "\" starts at address " + offset(at) +
                       " and ends at " + offset(end) + "."),
              std::string::npos)
        << out;
  }
}

// From another folder gdb finds the sources through `directory` or `set substitute-path`, and
// the object dumper through -I; without them neither does (the compilation directory is `.`).
TEST_F(Debugger, FindsTheSourcesFromAnotherFolderWhenPointedThere) {
  const test::TempDir elsewhere("elsewhere");
  const std::string dir = default_image_dir().string();
  const Placed p = routine(8);
  const std::string line8 = "\n8\t" + source_lines(p.module)[8] + "\n";
  EXPECT_EQ(gdb(elsewhere.path, {"list n8_slt_test"}).find(line8), std::string::npos);
  EXPECT_NE(gdb(elsewhere.path, {"directory " + dir, "list n8_slt_test"}).find(line8),
            std::string::npos);
  EXPECT_NE(gdb(elsewhere.path, {"set substitute-path . " + dir, "list n8_slt_test"}).find(line8),
            std::string::npos);

  ASSERT_TRUE(test::have_tool("mipsel-linux-gnu-objdump"));
  const std::string range = " --start-address=" + hex(p.placement.address) +
                            " --stop-address=" + hex(p.placement.address + 8) + " ";
  const std::string objdump = "mipsel-linux-gnu-objdump -S" + range;
  const std::string text = source_lines(p.module)[8] + "\n";
  auto shows_source = [&](const std::string& cmd) {
    const test::ToolRun r = test::run_tool(cmd);
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out.find(text) != std::string::npos;
  };
  EXPECT_TRUE(shows_source("cd '" + dir + "' && " + objdump + "image.elf"));
  EXPECT_FALSE(
      shows_source("cd '" + elsewhere.path.string() + "' && " + objdump + dir + "/image.elf"));
  EXPECT_TRUE(shows_source("cd '" + elsewhere.path.string() + "' && " + objdump + "-I " + dir +
                           "/src -I " + dir + "/src/inst " + dir + "/image.elf"));
}

}  // namespace
