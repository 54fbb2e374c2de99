// Opening the commands' inputs.
#include "cli/inputs.hpp"

#include <iostream>

#include "inst/catalogue.hpp"
#include "run/system_reason.hpp"

namespace bp::cli {

// Opens streams and loads images for the commands, turning failures into messages that name the
// path. load_placed_image builds on load_image, adding the line table and the case map that
// run::SourceMap needs.
std::optional<std::string> open_input(Opened& o, const std::string& path) {
  if (path == "-") {
    o.in = &std::cin;
  } else {
    constexpr size_t kBuffer = 1 << 20;
    o.buffer = std::make_unique<char[]>(kBuffer);
    // Set before open(), as a buffer given to a file already open may be ignored.
    o.file.rdbuf()->pubsetbuf(o.buffer.get(), kBuffer);
    errno = 0;
    o.file.open(path, std::ios::binary);
    o.in = &o.file;
    if (!o.file.is_open()) return "cannot read " + path + ": " + run::system_reason(errno);
  }
  errno = 0;
  // An empty input only reaches its end here, which does not set bad(), so it is accepted.
  o.in->peek();
  if (o.in->bad())
    return "cannot read " + (path == "-" ? "standard input" : path) + ": " +
           run::system_reason(errno);
  return std::nullopt;
}

Result<run::ImageFile> load_image(const std::string& path) {
  auto file = run::load_image_file(path);
  if (!file) return file;
  const auto& tests = file.value().image.built.tests;
  // Only the last number is compared, which relies on the list being in ascending order.
  if (tests && !tests->empty() && tests->back() > inst::kRoutineCount)
    return Error{path + ": build note: --tests names routine " + std::to_string(tests->back()) +
                 " (the routines are 1 to " + std::to_string(inst::kRoutineCount) + ")"};
  return file;
}

Result<std::unique_ptr<PlacedImage>> load_placed_image(const std::string& path) {
  auto file = load_image(path);
  if (!file) return Error{file.error()};
  auto table = object::line_table_of_elf(file.value().bytes);
  if (!table) return Error{path + ": " + table.error()};
  auto placed = std::make_unique<PlacedImage>();
  // The file moves to its final place before the map is built, because the map refers to the image
  // there.
  placed->file = std::move(file.value());
  // A case map that cannot be read leaves the reports to name instructions, not cases.
  auto cases = object::read_case_map(placed->file.bytes);
  placed->map = std::make_unique<run::SourceMap>(placed->file.image, std::move(table.value()),
                                                 cases ? std::move(cases.value()) : std::nullopt);
  return placed;
}

}  // namespace bp::cli
