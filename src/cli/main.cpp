// bootprobe: builds the MIPS-I boot test image and runs it on the reference core.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/build_cmd.hpp"
#include "cli/check_cmd.hpp"
#include "cli/commands.hpp"
#include "cli/compare_cmd.hpp"
#include "cli/coverage_cmd.hpp"
#include "cli/debug_cmd.hpp"
#include "cli/explain_cmd.hpp"
#include "cli/faults_cmd.hpp"
#include "cli/fd_output.hpp"
#include "cli/help.hpp"
#include "cli/run_cmd.hpp"
#include "object/nearest.hpp"
#include "run/system_reason.hpp"

namespace {

using namespace bp::cli;

struct Entry {
  const Command* command;
  int (*run)(const Args&, std::ostream& out, std::ostream& err);
};
constexpr Entry kEntries[] = {{&kBuild, cmd_build},     {&kRun, cmd_run},
                              {&kCompare, cmd_compare}, {&kCheck, cmd_check},
                              {&kFaults, cmd_faults},   {&kCoverage, cmd_coverage},
                              {&kExplain, cmd_explain}, {&kDebug, cmd_debug}};

int top_level_error(const std::string& problem) {
  std::cerr << "bootprobe: " << problem << "\n";
  write_overview(std::cerr);
  return kExitUsage;
}

// A word that names no command: one line with the nearest command, whose usage follows, or the
// usage of the tool.
int unknown_command(const std::string& word) {
  const bool option = word.size() > 1 && word[0] == '-';
  std::vector<std::string_view> names;
  for (const Command* c : commands()) names.push_back(c->name);
  const auto near = option ? std::nullopt : bp::object::nearest(word, names);
  std::cerr << "bootprobe: " << (option ? "unknown option '" : "unknown command '") << word << "'";
  if (near) {
    std::cerr << "; did you mean '" << *near << "'?\nusage: " << synopsis(*find_command(*near))
              << '\n';
  } else {
    std::cerr << "\nusage: bootprobe COMMAND [ARGUMENTS] (bootprobe help lists the commands)\n";
  }
  return kExitUsage;
}

// `bootprobe help [COMMAND]`, `bootprobe --help`.
int help(const std::vector<std::string>& words) {
  if (words.empty()) {
    write_overview(std::cout);
    return kExitOk;
  }
  if (words.size() > 1) return top_level_error("unexpected argument '" + words[1] + "'");
  const Command* c = find_command(words[0]);
  if (!c) return unknown_command(words[0]);
  write_help(std::cout, *c);
  return kExitOk;
}

int dispatch(int argc, char** argv) {
  if (argc < 2) return top_level_error("missing command");
  const std::string word = argv[1];
  const std::vector<std::string> rest(argv + 2, argv + argc);
  if (word == "help" || word == "--help" || word == "-h") return help(rest);
  if (word == "--version") {
    if (!rest.empty()) return top_level_error("unexpected argument '" + rest[0] + "'");
    std::cout << version_line() << '\n';
    return kExitOk;
  }
  const Command* c = find_command(word);
  if (!c) return unknown_command(word);
  const auto args = parse_args(*c, rest);
  if (!args) return usage_error(*c, std::cerr, args.error());
  if (args.value().help) {
    write_help(std::cout, *c);
    return kExitOk;
  }
  for (const Entry& e : kEntries)
    if (e.command == c) return e.run(args.value(), std::cout, std::cerr);
  std::cerr << "bootprobe: internal error: no code for the command '" << word << "'\n";
  return kExitInternal;
}

}  // namespace

int main(int argc, char** argv) {
  // The standard streams on their own buffers, not the C library's: a read or write error on
  // them (standard input a folder, standard output a full disk) then fails the stream, with the
  // system's reason in errno, rather than reading as the end of input.
  std::ios::sync_with_stdio(false);
  // Every command's output, help and version included, goes through one buffer that keeps its
  // first failure: output that was lost is never reported as success.
  FdOutput out(STDOUT_FILENO);
  std::streambuf* const previous = std::cout.rdbuf(&out);
  int code = dispatch(argc, argv);
  const int lost = out.finish();
  std::cout.rdbuf(previous);
  if (lost != 0 && code != kExitCantCreate) {
    const std::string who = argc >= 2 && find_command(argv[1]) ? std::string(" ") + argv[1] : "";
    std::cerr << "bootprobe" << who
              << ": cannot write to standard output: " << bp::run::system_reason(lost) << '\n';
    code = kExitCantCreate;
  }
  return code;
}
