// Output files of a build.
#include "files/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace bp::files {

namespace {

// Named by the file the user asked for, not by where it is written first.
std::string cannot_write(const std::filesystem::path& p, int err) {
  return "cannot write " + p.string() + ": " + std::strerror(err);
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path, std::filesystem::path shown)
    : path_(std::move(path)), shown_(std::move(shown)) {}

bool OutputFile::open() {
  if (!opened_) {
    opened_ = true;
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd_ < 0) error_ = cannot_write(shown_, errno);
  }
  return fd_ >= 0;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

void OutputFile::write(std::string_view bytes) {
  if (!open()) return;
  while (!error_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = cannot_write(shown_, n < 0 ? errno : ENOSPC);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> OutputFile::close() {
  open();  // a file nothing was written to is created empty
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && !error_) error_ = cannot_write(shown_, errno);
    fd_ = -1;
  }
  return error_;
}

}  // namespace bp::files
