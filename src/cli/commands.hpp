// The commands of bootprobe as their users see them: one definition each.
#pragma once

#include <span>
#include <string_view>

#include "cli/command.hpp"

namespace bp::cli {

extern const Command kBuild, kRun, kCompare, kCheck, kFaults, kCoverage, kExplain;

// In the order the help and the man page list them.
std::span<const Command* const> commands();
const Command* find_command(std::string_view name);

// The NAME line of the man page and the head of the overview.
inline constexpr std::string_view kToolSummary =
    "build a self-checking MIPS-I boot test image and run it on a reference core";

// "bootprobe 0.1.0"
std::string_view version_line();

}  // namespace bp::cli
