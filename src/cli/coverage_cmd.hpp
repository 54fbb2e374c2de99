// `bootprobe coverage`: runs the image under every fault model and tells which ones it catches.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

inline constexpr const char* kCoverageUsage =
    "usage: bootprobe coverage IMAGE [--json] [--jobs N] [--limit N] [--no-diagnose]";

// Returns 0 when the campaign ran (missed faults included), 64 usage error, 65 unreadable or
// malformed image, or one the fault-free core does not pass.
int cmd_coverage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
