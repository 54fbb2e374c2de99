// `bootprobe compare`: the first difference between a golden trace and another core's trace.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

// Either trace may be "-" for standard input. Returns 0 when the traces agree, 1 at a
// difference, 64 for a usage error, 65 for a trace or an image that is unreadable or malformed.
int cmd_compare(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
