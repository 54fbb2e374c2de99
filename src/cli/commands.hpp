// The commands of bootprobe as their users see them: one definition each.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.hpp"

namespace bp::cli {

// Each command's options as its code reads them, one field an option; the definitions in
// commands.cpp bind them and give their defaults.
struct BuildArgs {
  uint64_t seed;
  std::string out;
  uint32_t board;
  bool load_delay;
  std::optional<uint32_t> cases;
  std::optional<std::string> tests;
  std::optional<uint32_t> stream;
  std::optional<std::string> stream_ops;
};
struct RunArgs {
  uint32_t fast_switch;
  uint64_t limit;
  bool json;
  std::vector<std::string> faults;
  std::optional<std::string> trace;
  bool load_delay;
  std::optional<std::string> log, log_from, log_to;
};
struct CompareArgs {
  std::optional<std::string> image;
  uint64_t max_differences;
  std::vector<std::string> ignore_pcs;
  std::vector<uint8_t> ignore_routines;
};
struct CheckArgs {
  std::optional<std::string> board_log;
  std::optional<std::string> trace;
};
struct ExplainArgs {
  bool last;
};
struct DebugArgs {
  uint16_t port;
  uint64_t limit;
  std::vector<std::string> faults;
};
struct CoverageArgs {
  bool json;
  std::optional<unsigned> jobs;
  std::optional<uint64_t> limit;
  bool no_diagnose;
  bool functional;
};

// The exit codes that are a command's answer, beside the shared ones of args.hpp.
inline constexpr int kExitPass = 0, kExitFail = 1, kExitNoVerdict = 2;  // run
inline constexpr int kExitAgree = 0, kExitDiffer = 1;                   // compare, check
inline constexpr int kExitExplained = 0, kExitNoneShows = 1;            // explain

extern const Command kBuild, kRun, kCompare, kCheck, kFaults, kCoverage, kExplain, kDebug;

// In the order the help and the man page list them.
std::span<const Command* const> commands();
const Command* find_command(std::string_view name);

// The NAME line of the man page and the head of the overview.
inline constexpr std::string_view kToolSummary =
    "build a self-checking MIPS-I boot test image and run it on a reference core";

// "bootprobe 0.1.0"
std::string_view version_line();

}  // namespace bp::cli
