// The README's option and exit-code tables of a command, in Markdown, from its definition; the
// tests hold the README to them.
#pragma once

#include <string>

#include "cli/command.hpp"

namespace bp::cli {

std::string options_table(const Command& c);  // empty for a command without options
std::string exits_table(const Command& c);

}  // namespace bp::cli
