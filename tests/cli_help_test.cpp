// The help of every command, the list of commands and the version, as the tool prints them: each
// item of a command's definition is in its help, which fits an 80-column terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/commands.hpp"
#include "cli_run.hpp"

namespace bp::test {
namespace {

// Runs of whitespace made one space, so that a meaning wrapped over lines reads as written.
std::string flat(std::string_view s) {
  std::string f;
  for (char c : s) {
    const bool space = c == ' ' || c == '\n';
    if (!space || (!f.empty() && f.back() != ' ')) f += space ? ' ' : c;
  }
  return f;
}

void expect_fits_80_columns(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(CliHelp, EveryCommandHelpsWithItsWholeDefinition) {
  for (const cli::Command* c : cli::commands()) {
    const std::string name(c->name);
    const Cli help = bootprobe({name, "--help"});
    EXPECT_EQ(help.status, 0) << name;
    EXPECT_EQ(help.err, "") << name;
    // The same text every way it is asked for, also past a problem in the other words.
    for (const auto& words : std::vector<std::vector<std::string>>{
             {name, "-h"}, {"help", name}, {name, "--bogus", "extra", "--help"}}) {
      const Cli again = bootprobe(words);
      EXPECT_EQ(again.status, 0) << words.back();
      EXPECT_EQ(again.out, help.out) << name << " " << words.back();
    }
    const std::string text = flat(help.out);
    EXPECT_EQ(text.find("usage: " + cli::synopsis(*c)), 0u) << text;
    EXPECT_NE(text.find(flat(c->description)), std::string::npos) << name;
    for (const cli::Operand& a : c->operands)
      EXPECT_NE(text.find(flat(std::string(a.name) + " " + std::string(a.meaning))),
                std::string::npos)
          << a.name;
    for (const cli::Option& o : c->options)
      EXPECT_NE(text.find(flat(cli::shown(o) + " " + cli::meaning(o))), std::string::npos)
          << name << " " << o.name;
    EXPECT_NE(text.find("-h, --help print this help and exit"), std::string::npos);
    for (const cli::Exit& e : c->exits)
      EXPECT_NE(text.find(flat(std::to_string(e.code) + " " + std::string(e.meaning))),
                std::string::npos)
          << name << " " << e.code;
    EXPECT_NE(text.find("given only once"), std::string::npos) << "the rule for options";
    expect_fits_80_columns(help.out);
  }
}

TEST(CliHelp, TheOverviewListsEveryCommand) {
  const Cli overview = bootprobe({"--help"});
  EXPECT_EQ(overview.status, 0);
  EXPECT_EQ(bootprobe({"-h"}).out, overview.out);
  EXPECT_EQ(bootprobe({"help"}).out, overview.out);
  for (const cli::Command* c : cli::commands())
    EXPECT_NE(flat(overview.out).find(std::string(c->name) + " " + std::string(c->summary)),
              std::string::npos)
        << c->name;
  expect_fits_80_columns(overview.out);
  // Without a command the same list goes to standard error, with the reason first.
  const Cli none = bootprobe({});
  EXPECT_EQ(none.status, 64);
  EXPECT_EQ(none.err, "bootprobe: missing command\n" + overview.out);
}

TEST(CliHelp, Version) {
  const Cli v = bootprobe({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "bootprobe " BOOTPROBE_VERSION "\n");
}

}  // namespace
}  // namespace bp::test
