// `bootprobe check`: what a simulation or a board produced, against the reference core.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

inline constexpr const char* kCheckUsage =
    "usage: bootprobe check IMAGE [--board-log FILE] [--trace FILE]";

// `args` are the words after `bootprobe check`; at least one of the board log and the trace, either
// of which may be "-" for standard input. Returns 0 when the core behaved as the reference core
// in all that was given, 1 when not, 64 for a usage error, 65 for an input that is unreadable or
// malformed.
int cmd_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
