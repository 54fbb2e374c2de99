// `bootprobe build`: writes the boot image files.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

int cmd_build(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
