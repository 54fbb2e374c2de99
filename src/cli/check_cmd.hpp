// `bootprobe check`: what a simulation or a board produced, against the reference core.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

// At least one of the board log and the trace, either of which may be "-" for standard input.
// Returns 0 when the core behaved as the reference core in all that was given, 1 when not, 64
// for a usage error, 65 for an input that is unreadable or malformed.
int cmd_check(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
