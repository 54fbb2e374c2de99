// The files the commands read: a stream opened for reading line by line (standard input for
// "-"), and an image loaded with what places its addresses.
#pragma once

#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "object/result.hpp"
#include "run/image_file.hpp"
#include "run/source_map.hpp"

namespace bp::cli {

// A file opened for streaming with a large buffer, or standard input for "-".
struct Opened {
  std::unique_ptr<char[]> buffer;
  std::ifstream file;
  std::istream* in = nullptr;
};
// Nothing, or why the file cannot be read ("cannot read PATH: reason"). The first character is
// read ahead, so that a folder or a device that cannot be read is told as such and not as a fault
// of the first line.
std::optional<std::string> open_input(Opened& o, const std::string& path);

// The image file read and loaded, as run::load_image_file does; a build note naming a routine this
// bootprobe does not have is also "PATH: build note: why".
Result<run::ImageFile> load_image(const std::string& path);

// An image, its bytes and its source map; held in one place, as the map refers to the image.
struct PlacedImage {
  run::ImageFile file;
  std::unique_ptr<run::SourceMap> map;
};
// "cannot read PATH" or "PATH: why" for an unreadable image or line table.
Result<std::unique_ptr<PlacedImage>> load_placed_image(const std::string& path);

}  // namespace bp::cli
