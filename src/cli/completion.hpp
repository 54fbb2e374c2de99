// The bash completion of bootprobe, written at build time from the commands' definitions.
#pragma once

#include <ostream>

namespace bp::cli {

void write_bash_completion(std::ostream& out);

}  // namespace bp::cli
