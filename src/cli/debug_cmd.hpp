// `bootprobe debug`: the reference core behind the GDB remote protocol.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

int cmd_debug(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
