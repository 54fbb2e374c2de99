// Module sources.
#include "files/sources.hpp"

#include "files/parallel.hpp"
#include "image/source.hpp"
#include "inst/catalogue.hpp"

namespace bp::files {

// The module name carries its own subfolder: "inst/n7_or" gives "src/inst/n7_or.S".
std::string source_path(const image::Module& m) { return "src/" + m.name + ".S"; }
std::string object_path(const image::Module& m) { return "src/" + m.name + ".o"; }

namespace {

std::string title(const image::Module& m, const object::BuildOptions& build) {
  std::string what = "reset block, start-up, sequencer, delay and verdict";
  // Module number 0 is the start module and keeps the fixed description; a test routine is
  // described by its number and title.
  if (m.number != 0)
    what = "test routine " + std::to_string(m.number) + ", " + m.title;
  return m.name + ": " + what + " (bootprobe build " + object::build_flags(build) +
         "; line 8 on is the image, word for word)";
}

}  // namespace

void module_source_text(std::string& out, const image::Linked& linked, std::size_t i,
                        const object::BuildOptions& build) {
  const image::Module& m = linked.modules[i];
  // Placements run parallel to modules, so the same index gives the module and its address.
  image::append_module_source(out, m, linked.placements[i].address, title(m, build));
}

std::vector<TextFile> module_sources(const image::Linked& linked,
                                     const object::BuildOptions& build) {
  // The vector gets its full size before the threads start, so each job fills only its own element
  // without a lock, and link order holds whichever job ends first.
  std::vector<TextFile> files(linked.modules.size());
  parallel_for(files.size(), [&](std::size_t i) {
    files[i].path = source_path(linked.modules[i]);
    module_source_text(files[i].text, linked, i, build);
  });
  return files;
}

}  // namespace bp::files
