// `bootprobe compare GOLDEN OTHER [--image IMAGE] [--max-differences N]
//  [--ignore-pc ADDR[-ADDR]]... [--ignore-routine K]...`.
#include "cli/compare_cmd.hpp"

#include <optional>

#include "cli/commands.hpp"
#include "cli/inputs.hpp"
#include "run/compare.hpp"
#include "run/report.hpp"

namespace bp::cli {

namespace {

// ADDR or ADDR-ADDR, each a number as elsewhere on the command line.
Result<run::PcRange> pc_range(const std::string& v) {
  // Without a dash, find gives npos, so substr(0, npos) is the whole value and the one address
  // serves as both ends: "64" becomes 64 to 64, while "64-128" becomes 64 to 128.
  const size_t dash = v.find('-');
  const auto first = parse_number("--ignore-pc", v.substr(0, dash), 0, UINT32_MAX);
  if (!first) return Error{first.error()};
  const auto last = dash == std::string::npos
                        ? first
                        : parse_number("--ignore-pc", v.substr(dash + 1), 0, UINT32_MAX);
  if (!last) return Error{last.error()};
  // Equal ends pass, so a range holds at least one address.
  if (last.value() < first.value()) return Error{"--ignore-pc range '" + v + "' runs backwards"};
  return run::PcRange{static_cast<uint32_t>(first.value()), static_cast<uint32_t>(last.value())};
}

}  // namespace

int cmd_compare(const Args& args, std::ostream& out, std::ostream& err) {
  const std::vector<std::string>& traces = args.operands;
  // Standard input can be read through only once, so it cannot supply both traces.
  if (traces[0] == "-" && traces[1] == "-")
    return usage_error(kCompare, err, "only one trace can be '-'");
  const CompareArgs a = args.fields<CompareArgs>();
  run::CompareOptions options;
  options.max_differences = a.max_differences;
  for (const std::string& v : a.ignore_pcs) {
    const auto r = pc_range(v);
    if (!r) return usage_error(kCompare, err, r.error());
    options.ignore.push_back(r.value());
  }
  const std::optional<std::string>& image_path = a.image;
  // A routine number becomes addresses only through the image's symbols, so without an image there
  // is nothing to look it up in.
  if (!a.ignore_routines.empty() && !image_path)
    return usage_error(kCompare, err, "--ignore-routine needs --image");

  // The image is read first: a bad one is reported before any trace is read.
  std::unique_ptr<PlacedImage> placed;
  if (image_path) {
    auto loaded = load_placed_image(*image_path);
    if (!loaded) {
      err << "bootprobe compare: " << loaded.error() << '\n';
      return kExitBadInput;
    }
    // Ownership moves to function scope because the source map used below is a plain pointer into
    // this object and must stay valid until the totals are written.
    placed = std::move(loaded.value());
    const core::Image& image = placed->file.image;
    for (const uint8_t k : a.ignore_routines) {
      const std::string name = run::routine_name(image, k);
      const object::Symbol* s = name.empty() ? nullptr : image.find(name);
      // A symbol of size 0 must stop here: the subtraction below would put the range's end before
      // its start.
      if (!s || s->size == 0)
        return usage_error(kCompare, err, "no routine " + std::to_string(k) + " in " + *image_path);
      // Both ends are inclusive, hence the minus one: a routine at 4096 with size 32 ignores 4096
      // to 4127.
      options.ignore.push_back({s->value, s->value + s->size - 1});
    }
  }

  Opened golden, other;
  // The pairs hold pointers, so open_input fills the locals above. The golden trace goes first,
  // and if it fails the other is not opened.
  for (auto [o, path] : {std::pair{&golden, &traces[0]}, std::pair{&other, &traces[1]}}) {
    if (const auto problem = open_input(*o, *path)) {
      err << "bootprobe compare: " << *problem << '\n';
      return kExitBadInput;
    }
  }
  // Each difference is printed as it is found; the totals follow at the end.
  const run::SourceMap* map = placed ? placed->map.get() : nullptr;
  // The callback writes straight to out, so differences it was given before an error stay printed
  // ahead of the message on err.
  const auto c = run::compare_traces(
      {*golden.in, traces[0]}, {*other.in, traces[1]}, options,
      [&](const run::Comparison& so_far, const run::Difference& d) {
        run::write_difference(out, so_far, d, traces[0], traces[1], map);
      },
      map);
  if (!c) {
    err << "bootprobe compare: " << c.error() << '\n';
    return kExitBadInput;
  }
  run::write_comparison(out, c.value(), traces[0], traces[1], map,
                        options.max_differences != run::kFirstDifference);
  return c.value().diverged() ? kExitDiffer : kExitAgree;
}

}  // namespace bp::cli
