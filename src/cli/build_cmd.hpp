// `bootprobe build`: writes the boot image files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

inline constexpr const char* kBuildUsage = "usage: bootprobe build [--seed N] [--out DIR]";
int cmd_build(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
