// The help texts of the terminal: a command's, and the overview of all of them.
#pragma once

#include <ostream>

#include "cli/command.hpp"

namespace bp::cli {

// Usage, description, arguments, options, exit codes.
void write_help(std::ostream& out, const Command& c);
// The ways to call bootprobe and the list of commands.
void write_overview(std::ostream& out);

}  // namespace bp::cli
