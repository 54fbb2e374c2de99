// The image's modules as assembler source files, under the names the debugging data and the
// listing give them: `src/start.S` and `src/inst/n<k>_<mnemonic>.S`, relative to the output folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/layout.hpp"
#include "image/module.hpp"
#include "object/build_options.hpp"

namespace bp::files {

struct TextFile {
  std::string path;  // relative to the output folder
  std::string text;
};

// "src/start.S", "src/inst/n7_or.S".
std::string source_path(const image::Module& m);
// "src/start.o", "src/inst/n7_or.o": where the linker script expects the assembled source.
std::string object_path(const image::Module& m);
// The deepest folder of these paths: making it makes every folder they need.
inline constexpr std::string_view kSourceFolder = "src/inst";

// One source per module, in link order.
std::vector<TextFile> module_sources(const image::Linked& linked,
                                     const object::BuildOptions& build);
// The source of module i, appended to `out`.
void module_source_text(std::string& out, const image::Linked& linked, std::size_t i,
                        const object::BuildOptions& build);

}  // namespace bp::files
