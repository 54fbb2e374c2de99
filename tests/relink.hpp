// The commands of the README's "Relinking the sources", run as written on a copy of an image's
// output folder: the GNU assembler and linker turning the written sources and image.ld back into
// an executable.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "image_files.hpp"

namespace bp::test {

struct Relinked {
  std::filesystem::path elf;  // out/relinked.elf
  ToolRun commands;           // what the commands printed and their exit status
};

// Copies `image_dir` to `work`/out and runs the commands in `work`.
inline Relinked relink(const std::filesystem::path& image_dir, const std::filesystem::path& work) {
  std::ifstream readme(std::string(BOOTPROBE_SOURCE_DIR) + "/README.md");
  const std::string text{std::istreambuf_iterator<char>(readme), {}};
  const std::size_t section = text.find("### Relinking the sources");
  const std::size_t open = text.find("```sh\n", section);
  const std::size_t close = text.find("```", open + 6);
  if (section == std::string::npos || open == std::string::npos || close == std::string::npos)
    throw std::runtime_error("README.md: no commands under \"Relinking the sources\"");
  std::ofstream(work / "relink.sh") << text.substr(open + 6, close - open - 6);
  std::filesystem::copy(image_dir, work / "out", std::filesystem::copy_options::recursive);
  return Relinked{work / "out/relinked.elf",
                  run_tool("cd '" + work.string() + "' && sh -e relink.sh")};
}

}  // namespace bp::test
