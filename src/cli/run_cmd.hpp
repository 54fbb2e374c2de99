// `bootprobe run`: runs an image on the reference core and reports the board protocol and verdict.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

// `args` are the words after `bootprobe run`. Returns the exit status: 0 pass, 1 fail, 2 no
// verdict, 64 usage error, 65 unreadable or malformed image.
int cmd_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace bp::cli
