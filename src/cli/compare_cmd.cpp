// `bootprobe compare GOLDEN OTHER [--image IMAGE]`.
#include "cli/compare_cmd.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/commands.hpp"
#include "core/image.hpp"
#include "run/compare.hpp"
#include "run/image_file.hpp"
#include "run/source_map.hpp"
#include "run/system_reason.hpp"

namespace bp::cli {

namespace {

constexpr int kAgree = 0, kDiffer = 1;

// A trace file opened for streaming with a large buffer, or standard input for "-".
struct Opened {
  std::unique_ptr<char[]> buffer;
  std::ifstream file;
  std::istream* in = nullptr;
};
// Nothing, or why the trace cannot be read. The first character is read ahead, so that a folder
// or a device that cannot be read is told as such and not as a fault of the trace's first line.
std::optional<std::string> open(Opened& o, const std::string& path) {
  if (path == "-") {
    o.in = &std::cin;
  } else {
    constexpr size_t kBuffer = 1 << 20;
    o.buffer = std::make_unique<char[]>(kBuffer);
    o.file.rdbuf()->pubsetbuf(o.buffer.get(), kBuffer);
    errno = 0;
    o.file.open(path, std::ios::binary);
    o.in = &o.file;
    if (!o.file.is_open()) return "cannot read " + path + ": " + run::system_reason(errno);
  }
  errno = 0;
  o.in->peek();
  if (o.in->bad())
    return "cannot read " + (path == "-" ? "standard input" : path) + ": " +
           run::system_reason(errno);
  return std::nullopt;
}

}  // namespace

int cmd_compare(const Args& args, std::ostream& out, std::ostream& err) {
  const std::vector<std::string>& traces = args.operands;
  if (traces[0] == "-" && traces[1] == "-")
    return usage_error(kCompare, err, "only one trace can be '-'");

  // The image is read first: a bad one is reported before any trace is read.
  std::optional<core::Image> image;
  std::optional<run::SourceMap> map;
  if (const auto image_path = args.text("--image")) {
    const auto bytes = run::read_image_file(*image_path);
    if (!bytes) {
      err << "bootprobe compare: " << bytes.error() << '\n';
      return kExitBadInput;
    }
    auto loaded = core::load_elf(bytes.value());
    if (!loaded) {
      err << "bootprobe compare: " << *image_path << ": " << loaded.error() << '\n';
      return kExitBadInput;
    }
    auto table = object::line_table_of_elf(bytes.value());
    if (!table) {
      err << "bootprobe compare: " << *image_path << ": " << table.error() << '\n';
      return kExitBadInput;
    }
    image = std::move(loaded.value());
    map.emplace(*image, std::move(table.value()));
  }

  Opened golden, other;
  for (auto [o, path] : {std::pair{&golden, &traces[0]}, std::pair{&other, &traces[1]}}) {
    if (const auto problem = open(*o, *path)) {
      err << "bootprobe compare: " << *problem << '\n';
      return kExitBadInput;
    }
  }
  const auto c = run::compare_traces({*golden.in, traces[0]}, {*other.in, traces[1]});
  if (!c) {
    err << "bootprobe compare: " << c.error() << '\n';
    return kExitBadInput;
  }
  run::write_comparison(out, c.value(), traces[0], traces[1], map ? &*map : nullptr);
  return c.value().diverged ? kDiffer : kAgree;
}

}  // namespace bp::cli
