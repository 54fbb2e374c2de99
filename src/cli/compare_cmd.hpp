// `bootprobe compare`: the first difference between a golden trace and another core's trace.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

inline constexpr const char* kCompareUsage =
    "usage: bootprobe compare GOLDEN OTHER [--image IMAGE]";

// `args` are the words after `bootprobe compare`; either trace may be "-" for standard input.
// Returns 0 when the traces agree, 1 at a difference, 64 for a usage error, 65 for a trace or an
// image that is unreadable or malformed.
int cmd_compare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
