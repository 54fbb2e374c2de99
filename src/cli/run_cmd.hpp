// `bootprobe run`: runs an image on the reference core and reports the board protocol and verdict.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bp::cli {

inline constexpr const char* kRunUsage =
    "usage: bootprobe run IMAGE [--switch V] [--limit N] [--json] [--fault NAME]... "
    "[--trace FILE]";

// `args` are the words after `bootprobe run`. Returns the exit status: 0 pass, 1 fail, 2 no
// verdict, 64 usage error, 65 unreadable or malformed image, 73 trace file not writable.
int cmd_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The one image a command takes: `arg` becomes it, or the reason it cannot (an unknown option,
// a second image).
std::optional<std::string> image_argument(const std::string& arg, std::optional<std::string>& path);

}  // namespace bp::cli
