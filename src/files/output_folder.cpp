// The output folder, swapped into place whole under a lock on the folder that holds it.
#include "files/output_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace bp::files {

namespace fs = std::filesystem;

namespace {

// A temporary file an earlier build of the folder left under its own name: ".image.elf.tmp123".
bool leftover_of(const std::string& name, const std::string& own) {
  const std::string head = "." + own + ".tmp";
  if (name.size() <= head.size() || name.compare(0, head.size(), head) != 0) return false;
  return name.find_first_not_of("0123456789", head.size()) == std::string::npos;
}

bool is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

}  // namespace

OutputFolder::OutputFolder(fs::path dir, std::vector<std::string> own)
    : shown_(std::move(dir)), own_(std::move(own)) {}

OutputFolder::~OutputFolder() {
  std::error_code ec;
  if (!placed_ && !fresh_.empty()) fs::remove_all(fresh_, ec);
  if (lock_ >= 0) ::close(lock_);
}

bool OutputFolder::own(const std::string& name) const {
  for (const std::string& o : own_)
    if (name == o || leftover_of(name, o)) return true;
  return false;
}

void OutputFolder::carry(const fs::path& from) const {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    const std::string name = e.path().filename().string();
    if (own(name)) continue;
    std::error_code exists;
    if (!fs::exists(fs::symlink_status(target_ / name, exists))) {
      std::error_code moved;
      fs::rename(e.path(), target_ / name, moved);
    }
  }
}

std::optional<std::string> OutputFolder::open(const std::vector<std::string>& folders) {
  const std::string shown = shown_.string();
  auto cannot = [&](const std::string& why) {
    return "cannot create output folder " + shown + ": " + why;
  };
  std::error_code ec;
  // Through any link to the folder itself, which is then replaced where it is.
  target_ = fs::weakly_canonical(fs::absolute(shown_, ec), ec);
  if (ec) return cannot(ec.message());
  if (!target_.has_filename()) target_ = target_.parent_path();
  if (!target_.has_filename()) return cannot("the root folder cannot be replaced");
  if (fs::exists(target_, ec) && !fs::is_directory(target_, ec))
    return "output folder " + shown + " is not a folder";
  // Replacing the folder that holds the current one would leave this shell in a removed folder.
  const fs::path here = fs::current_path(ec);
  if (!ec) {
    const fs::path inside = here.lexically_relative(target_);
    if (!inside.empty() && *inside.begin() != "..")
      return cannot("it holds the current folder; name a folder beside or below it");
  }
  const fs::path parent = target_.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return cannot(ec.message());

  lock_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_ < 0) return cannot(std::strerror(errno));
  while (::flock(lock_, LOCK_EX) != 0)
    if (errno != EINTR)
      return cannot(std::string("cannot lock its folder: ") + std::strerror(errno));

  // Under the lock, a fresh folder beside the target is one a killed build left: its user files
  // (it may be a previous folder already swapped out) go back, and the rest goes.
  prefix_ = std::string(".").append(target_.filename().string()).append(".build-");
  for (const fs::directory_entry& e : fs::directory_iterator(parent, ec)) {
    const std::string name = e.path().filename().string();
    if (name.compare(0, prefix_.size(), prefix_) != 0 || !is_folder(e.path())) continue;
    if (is_folder(target_)) carry(e.path());
    std::error_code removed;
    fs::remove_all(e.path(), removed);
  }
  if (ec) return cannot(ec.message());

  std::string name = (parent / (prefix_ + "XXXXXX")).string();
  if (!::mkdtemp(name.data())) return cannot(std::strerror(errno));
  fresh_ = name;
  for (const std::string& f : folders) {
    fs::create_directories(fresh_ / f, ec);
    if (ec) return "cannot create folder " + (shown_ / f).string() + ": " + ec.message();
  }
  return std::nullopt;
}

std::optional<std::string> OutputFolder::commit() {
  const std::string shown = shown_.string();
  auto cannot = [&](int err) {
    return "cannot put output folder " + shown + " in place: " + std::strerror(err);
  };
  // The previous folder's permissions, or those a folder made now would have.
  struct stat st;
  mode_t mode;
  const bool previous = ::lstat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (previous) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0777 & ~mask;
  }
  if (::chmod(fresh_.c_str(), mode) != 0) return cannot(errno);
  fs::path old;
  if (!previous) {
    if (::rename(fresh_.c_str(), target_.c_str()) != 0) return cannot(errno);
  } else if (::renameat2(AT_FDCWD, fresh_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) ==
             0) {
    old = fresh_;
  } else {
    // A file system that cannot exchange: the previous folder steps aside under a name the next
    // build cleans up, for the moment the fresh one takes its place.
    old = fresh_.string() + "-previous";
    if (::rename(target_.c_str(), old.c_str()) != 0) return cannot(errno);
    if (::rename(fresh_.c_str(), target_.c_str()) != 0) {
      const int err = errno;
      ::rename(old.c_str(), target_.c_str());
      return cannot(err);
    }
  }
  placed_ = true;
  if (!old.empty()) {
    carry(old);
    std::error_code ec;
    fs::remove_all(old, ec);
  }
  return std::nullopt;
}

}  // namespace bp::files
