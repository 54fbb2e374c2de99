// Running the built tool as a user does, from a shell: its exit status and both outputs.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_files.hpp"

namespace bp::test {

struct Cli {
  int status = -1;  // the exit status, -1 when the tool did not exit by itself
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Where the standard streams of the tool lead; an empty `out` is caught into Cli::out.
struct Streams {
  std::string in = "/dev/null";
  std::string out = {};
};

// `exe` with `args`, each passed as one word.
inline Cli run_program(const std::string& exe, const std::vector<std::string>& args,
                       const Streams& streams = {}) {
  static const TempDir dir("cli-run");
  const std::string out = (dir.path / "out").string(), err = (dir.path / "err").string();
  std::string cmd = shell_quoted(exe);
  for (const std::string& a : args) cmd.append(" ").append(shell_quoted(a));
  cmd.append(" <").append(shell_quoted(streams.in));
  cmd.append(" >").append(shell_quoted(streams.out.empty() ? out : streams.out));
  cmd.append(" 2>").append(shell_quoted(err));
  std::filesystem::remove(out);
  const int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
}

// bootprobe as built, with `args` after its name.
inline Cli bootprobe(const std::vector<std::string>& args, const Streams& streams = {}) {
  return run_program(BOOTPROBE_EXE, args, streams);
}

}  // namespace bp::test
