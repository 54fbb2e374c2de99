// Output files of a build.
#include "files/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace bp::files {

namespace {

std::filesystem::path temporary_name(const std::filesystem::path& path) {
  std::string name = ".";
  name += path.filename().string();
  name += ".tmp";
  name += std::to_string(getpid());
  return path.parent_path() / name;
}

// Named by the file the user asked for, not by its temporary name.
std::string cannot_write(const std::filesystem::path& p, const std::string& why) {
  std::string s = "cannot write ";
  s += p.string();
  s += ": ";
  s += why;
  return s;
}
std::string cannot_write(const std::filesystem::path& p, int err) {
  return cannot_write(p, std::strerror(err));
}

}  // namespace

OutputFile::OutputFile(std::filesystem::path path)
    : path_(std::move(path)), temporary_(temporary_name(path_)) {}

bool OutputFile::open() {
  if (!opened_) {
    opened_ = true;
    fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) error_ = cannot_write(path_, errno);
  }
  return fd_ >= 0;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && opened_) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

void OutputFile::write(std::string_view bytes) {
  if (!open()) return;
  while (!error_ && !bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = cannot_write(path_, n < 0 ? errno : ENOSPC);
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::optional<std::string> OutputFile::close() {
  open();  // a file nothing was written to is created empty
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && !error_) error_ = cannot_write(path_, errno);
    fd_ = -1;
    // Found only when renaming into place, a folder in the way would leave a build half done;
    // an exchange would even put the folder under the temporary name.
    std::error_code ec;
    if (!error_ && std::filesystem::is_directory(path_, ec))
      error_ = cannot_write(path_, "a folder is in the way");
  }
  return error_;
}

std::optional<std::string> OutputFile::commit() {
  if (auto e = close()) return e;
  std::error_code ec;
  // Renamed over an existing file, the new file is written out to the disk at once by some file
  // systems (ext4 does, so that a crash cannot leave it empty), which takes longer than the rest
  // of the build. Exchanged with the previous file instead, it takes the name in one step just
  // the same, and the previous file is then removed under the temporary name.
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
    committed_ = true;
    ::unlink(temporary_.c_str());
    return std::nullopt;
  }
  // No previous file, or a file system that cannot exchange: a plain rename.
  std::filesystem::rename(temporary_, path_, ec);
  if (ec) return cannot_write(path_, ec.message());
  committed_ = true;
  return std::nullopt;
}

}  // namespace bp::files
