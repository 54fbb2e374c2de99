// The operating system's reason for a failed read or write, as the messages that name a file
// give it: "cannot read out: Is a directory".
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace bp::run {

// The text of `err`; a failure the system gave no number for counts as an I/O error.
inline std::string system_reason(int err) { return std::strerror(err != 0 ? err : EIO); }

}  // namespace bp::run
