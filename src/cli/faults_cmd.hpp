// `bootprobe faults`: lists the fault models of the reference core.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

inline constexpr const char* kFaultsUsage = "usage: bootprobe faults";
int cmd_faults(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
