// `bootprobe explain`: the faults whose run shows the result display words a board showed.
#pragma once

#include <ostream>

#include "cli/args.hpp"

namespace bp::cli {

// The operands are the image and the display words in hex (0x optional). Returns 0 when a fault,
// or the fault-free core, shows the words, 1 when none does, 64 for a usage error, 65 for an
// image that is unreadable, malformed or does not pass on the fault-free core.
int cmd_explain(const Args& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
