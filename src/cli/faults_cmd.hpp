// `bootprobe faults`: lists the fault models of the reference core.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

int cmd_faults(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
