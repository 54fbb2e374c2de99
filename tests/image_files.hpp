// The default image built once and written out as `bootprobe build` writes it, and a runner for
// the independent tools (GNU binutils for MIPS, the LLVM DWARF verifier) that read it back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "files/image_build.hpp"

namespace bp::test {

struct ToolRun {
  int status = -1;  // exit status, or -1 when the tool could not be started
  std::string out;  // standard output and standard error
};

inline ToolRun run_tool(const std::string& cmd) {
  ToolRun r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[65536];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int raw = pclose(p);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

inline bool have_tool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder under the system's temporary folder, removed with everything in it at exit.
struct TempDir {
  std::filesystem::path path;
  explicit TempDir(const std::string& tag)
      : path(std::filesystem::temp_directory_path() /
             ("bootprobe-" + tag + "-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const files::Output& default_image() {
  static const files::Output o = files::build_image();
  return o;
}

// The folder holding the files `bootprobe build` writes for the default image.
inline const std::filesystem::path& default_image_dir() {
  static const TempDir dir("image");
  static const bool written = [] {
    if (auto err = files::write_build({}, dir.path).error) throw std::runtime_error(*err);
    return true;
  }();
  (void)written;
  return dir.path;
}

inline std::string default_elf() { return (default_image_dir() / "image.elf").string(); }

}  // namespace bp::test
