// `bootprobe coverage`: runs the image under every fault model and tells which ones it catches.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

// Returns 0 when the campaign ran (missed faults included), 64 usage error, 65 unreadable or
// malformed image, or one the fault-free core does not pass.
int cmd_coverage(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
