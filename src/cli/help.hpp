// The help texts of the terminal: a command's, and the overview of all of them.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "cli/command.hpp"

namespace bp::cli {

// Usage, description, arguments, options, exit codes.
void write_help(std::ostream& out, const Command& c);
// The ways to call bootprobe and the list of commands.
void write_overview(std::ostream& out);

// `text` broken at spaces into lines of at most `width` columns (a longer word stands alone),
// the first line starting at column `used`, every other indented by `indent` spaces. A space
// within brackets does not break, so that "[--limit N]" stays whole.
std::string wrapped(std::string_view text, size_t width, size_t indent, size_t used = 0);

}  // namespace bp::cli
