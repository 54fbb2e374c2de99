// `cmake --install` into a temporary prefix: the tool runs from there, its man page is roff that
// groff reads without a warning and that documents every command, its completion offers the
// commands, their options and the fault names; and the README's tables are those the commands
// define.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/commands.hpp"
#include "cli/readme_tables.hpp"
#include "cli_run.hpp"
#include "core/fault.hpp"

namespace bp::test {
namespace {

namespace fs = std::filesystem;

// One installation serves the whole suite, since the tests mostly read from it; the build test
// adds its own `out` folder under the prefix.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new TempDir("install");
    const Cli r = run_program(
        CMAKE_COMMAND, {"--install", BOOTPROBE_BINARY_DIR, "--prefix", prefix_->path.string()});
    installed_ = r.status == 0;
    // A failure here reports the installer's output once; SetUp then stops each test before it
    // looks for files that are not there.
    EXPECT_TRUE(installed_) << r.out << r.err;
  }
  // Deleting the TempDir also removes the installed tree.
  static void TearDownTestSuite() { delete prefix_; }
  void SetUp() override { ASSERT_TRUE(installed_); }
  static fs::path at(const std::string& path) { return prefix_->path / path; }

  // The candidates the completion offers for the words typed so far, the last one being
  // completed.
  static std::vector<std::string> completions(const std::vector<std::string>& typed) {
    // Bash takes "bash" as $0 and the completion script as $1; after the shift the typed words are
    // left to fill COMP_WORDS. For {"bootprobe", "co"} COMP_CWORD is 1, the index of "co", just as
    // an interactive shell would set it.
    std::vector<std::string> args = {
        "-c",
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _bootprobe; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash", at("share/bash-completion/completions/bootprobe").string()};
    args.insert(args.end(), typed.begin(), typed.end());
    const Cli r = run_program("bash", args);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    // With no candidates printf still prints one empty line, so empty lines are dropped to give an
    // empty list.
    for (std::string l; std::getline(in, l);)
      if (!l.empty()) lines.push_back(l);
    return lines;
  }

  static TempDir* prefix_;
  static bool installed_;
};
TempDir* Installed::prefix_ = nullptr;
bool Installed::installed_ = false;

TEST_F(Installed, TheToolRunsFromThePrefix) {
  const std::string exe = at("bin/bootprobe").string();
  const Cli v = run_program(exe, {"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "bootprobe " BOOTPROBE_VERSION "\n");
  const Cli b = run_program(exe, {"build", "--out", at("out").string()});
  EXPECT_EQ(b.status, 0) << b.err;
  // The installed tool must write the same bytes as the library called in this process, wherever
  // it runs from.
  const auto& elf = default_image().elf;
  EXPECT_EQ(slurp(at("out/image.elf")), std::string(elf.begin(), elf.end()));
}

TEST_F(Installed, TheManPageIsRoffThatDocumentsEveryCommand) {
  ASSERT_TRUE(have_tool("groff")) << "groff is missing (Debian package groff-base)";
  const fs::path page = at("share/man/man1/bootprobe.1");
  EXPECT_EQ(slurp(page).rfind(".TH BOOTPROBE 1 ", 0), 0u);
  // As man shows it: -ww makes every doubtful request a warning.
  const Cli shown = run_program("groff", {"-man", "-Tascii", "-P-cbou", "-ww", page.string()});
  EXPECT_EQ(shown.status, 0);
  // groff can warn and still exit with 0, so the empty standard error is what proves there was no
  // warning.
  EXPECT_EQ(shown.err, "");
  std::vector<std::string> lines;
  std::istringstream in(shown.out);
  for (std::string l; std::getline(in, l);) {
    // Indentation goes, so that tags can be matched from the first column. On a blank line
    // find_first_not_of gives npos, and the erase empties the line.
    l.erase(0, l.find_first_not_of(' '));
    lines.push_back(l);
  }
  // A tag stands alone on its line, or before its text when it is short.
  auto has_line = [&](const std::string& s) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l == s || l.rfind(s + " ", 0) == 0; });
  };
  for (const cli::Command* c : cli::commands()) {
    EXPECT_TRUE(has_line(cli::synopsis(*c))) << c->name;
    for (const cli::Option& o : c->options) EXPECT_TRUE(has_line(cli::shown(o))) << o.name;
    for (const cli::Operand& a : c->operands) EXPECT_TRUE(has_line(std::string(a.name)));
  }
  // Counts whole lines, so each command needs its own exit-status heading and a stray extra one
  // fails too.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Exit status:"),
            static_cast<long>(cli::commands().size()));
  EXPECT_TRUE(has_line("--version"));
}

TEST_F(Installed, TheCompletionOffersCommandsOptionsAndFaults) {
  ASSERT_TRUE(have_tool("bash"));
  std::vector<std::string> first = {"help", "--help", "--version"};
  for (const cli::Command* c : cli::commands()) first.emplace_back(c->name);
  // Both lists are sorted because the order of the first word's candidates is not part of the
  // check; the comparisons further down do depend on order.
  std::sort(first.begin(), first.end());
  auto offered = completions({"bootprobe", ""});
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, first);
  EXPECT_EQ(completions({"bootprobe", "co"}), (std::vector<std::string>{"compare", "coverage"}));
  for (const cli::Command* c : cli::commands()) {
    std::vector<std::string> options;
    for (const cli::Option& o : c->options) options.emplace_back(o.name);
    options.emplace_back("--help");
    // Options must come in the order the command defines them, with --help last.
    EXPECT_EQ(completions({"bootprobe", std::string(c->name), "--"}), options) << c->name;
  }
  std::vector<std::string> s_faults;
  for (const core::FaultModel& m : core::fault_models())
    if (m.name[0] == 's') s_faults.emplace_back(m.name);
  // The word after --fault completes to fault names, here those starting with "s", in the order of
  // the fault table.
  EXPECT_EQ(completions({"bootprobe", "run", "x.elf", "--fault", "s"}), s_faults);
  // A seed is a free value, so nothing may be offered, not even option names.
  EXPECT_EQ(completions({"bootprobe", "build", "--seed", ""}), std::vector<std::string>{});
}

// The tables must appear in the README character for character; on a mismatch the message prints
// the expected table, ready to paste in. This needs no installation, so it stands outside the
// fixture.
TEST(Readme, HoldsTheTablesTheCommandsDefine) {
  const std::string readme = slurp(fs::path(BOOTPROBE_SOURCE_DIR) / "README.md");
  for (const cli::Command* c : cli::commands()) {
    EXPECT_NE(readme.find(cli::options_table(*c)), std::string::npos)
        << c->name << ": the README's options table should read\n"
        << cli::options_table(*c);
    EXPECT_NE(readme.find(cli::exits_table(*c)), std::string::npos)
        << c->name << ": the README's exit-code table should read\n"
        << cli::exits_table(*c);
  }
}

}  // namespace
}  // namespace bp::test
