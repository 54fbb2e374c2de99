// The man page bootprobe(1), written at build time from the commands' definitions.
#pragma once

#include <ostream>

namespace bp::cli {

void write_man_page(std::ostream& out);

}  // namespace bp::cli
