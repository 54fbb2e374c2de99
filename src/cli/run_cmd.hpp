// `bootprobe run`: runs an image on the reference core and reports the board protocol and verdict.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

// Returns the exit status: 0 pass, 1 fail, 2 no verdict, 64 usage error, 65 unreadable or
// malformed image, 73 trace file not writable.
int cmd_run(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
