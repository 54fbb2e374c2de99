// Opening the commands' inputs.
#include "cli/inputs.hpp"

#include <iostream>

namespace bp::cli {

bool open_input(Opened& o, const std::string& path) {
  if (path == "-") {
    o.in = &std::cin;
    return true;
  }
  constexpr size_t kBuffer = 1 << 20;
  o.buffer = std::make_unique<char[]>(kBuffer);
  o.file.rdbuf()->pubsetbuf(o.buffer.get(), kBuffer);
  o.file.open(path, std::ios::binary);
  o.in = &o.file;
  return o.file.is_open();
}

Result<std::unique_ptr<PlacedImage>> load_placed_image(const std::string& path) {
  auto file = run::load_image_file(path);
  if (!file) return Error{file.error()};
  auto table = object::line_table_of_elf(file.value().bytes);
  if (!table) return Error{path + ": " + table.error()};
  auto placed = std::make_unique<PlacedImage>();
  placed->file = std::move(file.value());
  placed->map = std::make_unique<run::SourceMap>(placed->file.image, std::move(table.value()));
  return placed;
}

}  // namespace bp::cli
