// `bootprobe compare GOLDEN OTHER [--image IMAGE]`.
#include "cli/compare_cmd.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "cli/args.hpp"
#include "core/image.hpp"
#include "run/source_map.hpp"
#include "run/compare.hpp"
#include "run/image_file.hpp"

namespace bp::cli {

namespace {

constexpr int kAgree = 0, kDiffer = 1;

int usage(std::ostream& err, const std::string& problem) {
  err << "bootprobe compare: " << problem << '\n' << kCompareUsage << '\n';
  return kExitUsage;
}

// A trace file opened for streaming with a large buffer, or standard input for "-".
struct Opened {
  std::unique_ptr<char[]> buffer;
  std::ifstream file;
  std::istream* in = nullptr;
};
bool open(Opened& o, const std::string& path) {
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

}  // namespace

int cmd_compare(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> traces;
  std::optional<std::string> image_path;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--image") {
      if (i + 1 == args.size()) return usage(err, "--image needs a value");
      image_path = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(err, "unknown option '" + a + "'");
    } else {
      traces.push_back(a);
    }
  }
  if (traces.size() != 2) return usage(err, "two traces are needed, GOLDEN and OTHER");
  if (traces[0] == "-" && traces[1] == "-") return usage(err, "only one trace can be '-'");

  // The image is read first: a bad one is reported before any trace is read.
  std::optional<core::Image> image;
  std::optional<run::SourceMap> map;
  if (image_path) {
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
    if (!open(*o, *path)) {
      err << "bootprobe compare: cannot read " << *path << '\n';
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
