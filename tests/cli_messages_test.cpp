// Every error a user can meet on the command line, as one table: the words, the exit status and
// the one-line reason, which names the file and the system's reason, the number out of range,
// or the stray argument.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/commands.hpp"
#include "cli_run.hpp"
#include "inst/catalogue.hpp"

namespace bp::test {
namespace {

struct Row {
  std::vector<std::string> words;
  int status;
  std::string reason;            // the first line of standard error
  std::string in = "/dev/null";  // standard input
};

TEST(CliMessages, EachErrorSaysWhatIsWrong) {
  const TempDir dir("cli-messages");
  const std::string folder = dir.path.string(), none = (dir.path / "none.elf").string();
  const std::string trace = (dir.path / "t.trace").string(), img = default_elf();
  std::ofstream(trace) << "bfc0038c r4 fffff008\n";
  const std::string no_folder = (dir.path / "t" / "x").string();
  const Row rows[] = {
      // Files: each names the file and the system's reason.
      {{"run", folder}, 65, "bootprobe run: cannot read " + folder + ": Is a directory"},
      {{"run", none}, 65, "bootprobe run: cannot read " + none + ": No such file or directory"},
      {{"coverage", folder}, 65, "bootprobe coverage: cannot read " + folder + ": Is a directory"},
      {{"run", img, "--trace", no_folder},
       73,
       "bootprobe run: cannot write the trace to " + no_folder + ": No such file or directory"},
      {{"run", img, "--trace", folder},
       73,
       "bootprobe run: cannot write the trace to " + folder + ": Is a directory"},
      {{"compare", folder, trace},
       65,
       "bootprobe compare: cannot read " + folder + ": Is a directory"},
      {{"compare", trace, none},
       65,
       "bootprobe compare: cannot read " + none + ": No such file or directory"},
      {{"compare", trace, trace, "--image", folder},
       65,
       "bootprobe compare: cannot read " + folder + ": Is a directory"},
      {{"compare", trace, "-"},
       65,
       "bootprobe compare: cannot read standard input: Is a directory",
       folder},
      // Numbers: out of range is not "no number"; every digit is read before the range counts.
      {{"build", "--seed", "18446744073709551616"},
       64,
       "bootprobe build: --seed 18446744073709551616 is out of range: at most "
       "18446744073709551615"},
      {{"build", "--seed", "0x10000000000000000"},
       64,
       "bootprobe build: --seed 0x10000000000000000 is out of range: at most "
       "18446744073709551615"},
      {{"build", "--seed", "99999999999999999999x"},
       64,
       "bootprobe build: --seed takes a whole number, not '99999999999999999999x'"},
      {{"build", "--seed", "12x"}, 64, "bootprobe build: --seed takes a whole number, not '12x'"},
      {{"build", "--seed", "0x"}, 64, "bootprobe build: --seed takes a whole number, not '0x'"},
      {{"build", "--seed=-1"}, 64, "bootprobe build: --seed takes a whole number, not '-1'"},
      {{"run", img, "--switch", "0x100000000"},
       64,
       "bootprobe run: --switch 0x100000000 is out of range: at most 4294967295"},
      {{"coverage", img, "--jobs", "0"},
       64,
       "bootprobe coverage: --jobs 0 is out of range: 1 to 256"},
      {{"coverage", img, "--jobs=257"},
       64,
       "bootprobe coverage: --jobs 257 is out of range: 1 to 256"},
      {{"coverage", img, "--limit", "0"},
       64,
       "bootprobe coverage: --limit 0 is out of range: 1 to 18446744073709551615"},
      // Routine lists: the item not understood is named.
      {{"build", "--tests", "1,foo,3"},
       64,
       "bootprobe build: --tests: 'foo' is not a routine number, a range, an instruction with a "
       "routine, default or all"},
      {{"build", "--tests", "99"},
       64,
       "bootprobe build: --tests: no routine '99' (the routines are 1 to 86)"},
      {{"build", "--tests", "20-1"}, 64, "bootprobe build: --tests: range '20-1' runs backwards"},
      {{"build", "--tests", "1-100000000"},
       64,
       "bootprobe build: --tests: range '1-100000000' leaves (the routines are 1 to " +
           std::to_string(inst::kRoutineCount) + ")"},
      {{"build", "--tests", "99999999999"},
       64,
       "bootprobe build: --tests: no routine '99999999999' (the routines are 1 to " +
           std::to_string(inst::kRoutineCount) + ")"},
      {{"compare", trace, trace, "--ignore-pc", "0xbfc00400-0xbfc00300"},
       64,
       "bootprobe compare: --ignore-pc range '0xbfc00400-0xbfc00300' runs backwards"},
      {{"build", "--tests", "lb,,sb"}, 64, "bootprobe build: --tests: an empty item"},
      {{"build", "--tests="}, 64, "bootprobe build: --tests needs a value"},
      {{"build", "--cases", "0"},
       64,
       "bootprobe build: --cases 0 is out of range: 1 to 4294967295"},
      {{"build", "--board", "0x100000000"},
       64,
       "bootprobe build: --board 0x100000000 is out of range: at most 4294967295"},
      // Board pages that cannot serve, each with its reason; the last only once the image is laid
      // out, when its boot memory is known.
      {{"build", "--board", "0xBFFFF004"},
       64,
       "bootprobe build: --board 0xbffff004 is not 4 KiB-aligned"},
      {{"build", "--board=0x9FFFF000"},
       64,
       "bootprobe build: --board 0x9ffff000 is not in kseg1 or kseg2 (0xa0000000 and up)"},
      {{"build", "--board", "0xA0080000"},
       64,
       "bootprobe build: --board 0xa0080000 overlaps the RAM window (physical 0x00000000 to "
       "0x000fffff)"},
      {{"build", "--board", "0xBFC40000", "--out", no_folder},
       64,
       "bootprobe build: --board 0xbfc40000 overlaps the image's boot memory (0xbfc00000 to "
       "0xbfc5dc27)"},
      // Arguments: a stray word is not an unknown option, nor an unknown option a stray word.
      {{"build", "extra"}, 64, "bootprobe build: unexpected argument 'extra'"},
      {{"faults", "extra"}, 64, "bootprobe faults: unexpected argument 'extra'"},
      {{"run", img, img}, 64, "bootprobe run: unexpected argument '" + img + "'"},
      {{"compare", trace, trace, "extra"}, 64, "bootprobe compare: unexpected argument 'extra'"},
      {{"build", "--bogus"}, 64, "bootprobe build: unknown option '--bogus'"},
      {{"build", "--bogus=1"}, 64, "bootprobe build: unknown option '--bogus'"},
      {{"faults", "--json"}, 64, "bootprobe faults: unknown option '--json'"},
      {{"run", img, "-x"}, 64, "bootprobe run: unknown option '-x'"},
      {{"run"}, 64, "bootprobe run: missing IMAGE"},
      {{"run", "--json"}, 64, "bootprobe run: missing IMAGE"},
      {{"compare", trace}, 64, "bootprobe compare: missing OTHER"},
      {{"compare"}, 64, "bootprobe compare: missing GOLDEN and OTHER"},
      {{"compare", "-", "-"}, 64, "bootprobe compare: only one trace can be '-'"},
      // Values.
      {{"build", "--seed"}, 64, "bootprobe build: --seed needs a value"},
      {{"build", "--out="}, 64, "bootprobe build: --out needs a value"},
      {{"run", img, "--trace", ""}, 64, "bootprobe run: --trace needs a value"},
      {{"compare", trace, trace, "--image"}, 64, "bootprobe compare: --image needs a value"},
      {{"run", img, "--json=yes"}, 64, "bootprobe run: --json takes no value"},
      {{"build", "--load-delay=yes"}, 64, "bootprobe build: --load-delay takes no value"},
      // A single-valued option given twice, in either form, is refused; so is a flag.
      {{"build", "--seed", "1", "--seed=2"}, 64, "bootprobe build: --seed is given more than once"},
      {{"run", img, "--json", "--json"}, 64, "bootprobe run: --json is given more than once"},
      {{"compare", trace, trace, "--image", img, "--image", img},
       64,
       "bootprobe compare: --image is given more than once"},
      // The tool itself.
      {{}, 64, "bootprobe: missing command"},
      {{"bogus"}, 64, "bootprobe: unknown command 'bogus'"},
      {{"biuld"}, 64, "bootprobe: unknown command 'biuld'; did you mean 'build'?"},
      {{"help", "explian"}, 64, "bootprobe: unknown command 'explian'; did you mean 'explain'?"},
      {{"build", "--sed", "1"},
       64,
       "bootprobe build: unknown option '--sed'; did you mean '--seed'?"},
      {{"run", img, "--jsno"},
       64,
       "bootprobe run: unknown option '--jsno'; did you mean '--json'?"},
      {{"--bogus"}, 64, "bootprobe: unknown option '--bogus'"},
      {{"help", "bogus"}, 64, "bootprobe: unknown command 'bogus'"},
      {{"help", "run", "extra"}, 64, "bootprobe: unexpected argument 'extra'"},
      {{"--version", "extra"}, 64, "bootprobe: unexpected argument 'extra'"},
  };
  for (const Row& row : rows) {
    std::string words;
    for (const std::string& w : row.words) words += " " + w;
    const Cli r = bootprobe(row.words, {.in = row.in});
    EXPECT_EQ(r.status, row.status) << words;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), row.reason) << words;
    EXPECT_EQ(r.out, "") << words;
    // A command's usage error shows its usage next; any other error is the one line.
    const cli::Command* c = row.words.empty() ? nullptr : cli::find_command(row.words[0]);
    if (!c) continue;
    const std::string usage = row.status == 64 ? "\nusage: " + cli::synopsis(*c) : "";
    EXPECT_EQ(r.err, row.reason + usage + "\n") << words;
  }
  EXPECT_FALSE(std::filesystem::exists(no_folder));
  // A mistyped command gets the usage line of the one it is nearest, an unknown one the tool's:
  // one line each, not the whole help.
  EXPECT_EQ(bootprobe({"biuld"}).err,
            "bootprobe: unknown command 'biuld'; did you mean 'build'?\n"
            "usage: " +
                cli::synopsis(*cli::find_command("build")) + "\n");
  EXPECT_EQ(bootprobe({"bogus"}).err,
            "bootprobe: unknown command 'bogus'\n"
            "usage: bootprobe COMMAND [ARGUMENTS] (bootprobe help lists the commands)\n");
}

// Output that could not be written is never a success: every command, whatever it printed and
// whatever its own outcome, exits 73 with the system's reason when standard output is full.
TEST(CliMessages, LostStandardOutputExits73) {
  const TempDir dir("cli-full");
  const std::string img = default_elf(), log = (dir.path / "board.log").string();
  const std::string trace = (dir.path / "t.trace").string();
  ASSERT_EQ(bootprobe({"run", img}, {.out = log}).status, 0);
  std::ofstream(trace) << "bfc0038c r4 fffff008\n";
  const std::vector<std::string> rows[] = {
      {"run", img},
      {"run", img, "--json"},
      {"faults"},
      {"--help"},
      {"help", "run"},
      {"build", "--help"},
      {"--version"},
      {"build", "--out", (dir.path / "out").string()},
      {"check", img, "--board-log", log},
      {"compare", trace, trace},
      {"explain", img, "fffff008"},
  };
  for (const auto& words : rows) {
    std::string shown;
    for (const std::string& w : words) shown += " " + w;
    const Cli r = bootprobe(words, {.out = "/dev/full"});
    EXPECT_EQ(r.status, 73) << shown;
    const cli::Command* c = cli::find_command(words[0]);
    const std::string who = c ? "bootprobe " + words[0] : "bootprobe";
    EXPECT_NE(r.err.find(who + ": cannot write to standard output: No space left on device\n"),
              std::string::npos)
        << shown << ": " << r.err;
  }
}

}  // namespace
}  // namespace bp::test
