// The default image and the image of every routine, each built once and written out as `bootprobe
// build` writes it, and a runner for the independent tools (GNU binutils for MIPS, the LLVM DWARF
// verifier) that read them back.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/image_build.hpp"
#include "inst/selection.hpp"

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

// The two images the independent checks read, for tests written once over both.
enum class Which { default_image, all };
inline const char* name(Which w) { return w == Which::all ? "all" : "default"; }
inline void PrintTo(Which w, std::ostream* os) { *os << name(w); }
inline inst::Selection selection(Which w) {
  return w == Which::all ? inst::all_tests() : inst::default_tests();
}
// The options of an image of chosen routines, the others the defaults.
inline object::BuildOptions with_tests(const inst::Selection& s,
                                       uint64_t seed = files::kDefaultSeed) {
  object::BuildOptions o = object::with_seed(seed);
  o.tests = inst::tests_option(s);
  return o;
}

inline const files::Output& all_image() {
  static const files::Output o = files::build_image(with_tests(inst::all_tests()));
  return o;
}
inline const std::filesystem::path& all_image_dir() {
  static const TempDir dir("all-image");
  static const bool written = [] {
    if (auto err = files::write_build(with_tests(inst::all_tests()), dir.path).error)
      throw std::runtime_error(*err);
    return true;
  }();
  (void)written;
  return dir.path;
}

inline const files::Output& image_of(Which w) {
  return w == Which::all ? all_image() : default_image();
}
inline const std::filesystem::path& dir_of(Which w) {
  return w == Which::all ? all_image_dir() : default_image_dir();
}
inline std::string elf_of(Which w) { return (dir_of(w) / "image.elf").string(); }

// Runs a parameterised test over both images, named after them.
#define BP_OVER_BOTH_IMAGES(Suite)                                                                \
  INSTANTIATE_TEST_SUITE_P(                                                                       \
      Images, Suite, ::testing::Values(::bp::test::Which::default_image, ::bp::test::Which::all), \
      [](const auto& info) { return std::string(name(info.param)); })

// The bytes of section `name` of an ELF file, as the GNU object copier takes them out.
inline std::vector<uint8_t> section_bytes(const std::string& elf, const std::string& name) {
  const TempDir dir("section");
  const std::string out = (dir.path / "section").string();
  const ToolRun r = run_tool("mipsel-linux-gnu-objcopy --dump-section " + name + "=" + out + " " +
                             elf + " " + (dir.path / "copy").string());
  if (r.status != 0) throw std::runtime_error("objcopy: " + r.out);
  std::ifstream f(out, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace bp::test
