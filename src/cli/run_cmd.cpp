// `bootprobe run IMAGE [--switch V] [--limit N] [--json]`.
#include "cli/run_cmd.hpp"

#include <cstdio>
#include <optional>

#include "cli/args.hpp"
#include "run/output.hpp"
#include "run/run_image.hpp"

namespace bp::cli {

namespace {

constexpr int kPass = 0, kFail = 1, kNoVerdict = 2;
constexpr const char* kUsageLine = "usage: bootprobe run IMAGE [--switch V] [--limit N] [--json]";

// Far beyond any boot image; stops a device file from filling memory.
constexpr size_t kMaxImageBytes = 256u << 20;

// The whole file, or nullopt when it cannot be read (missing, a directory, an I/O error, or
// larger than any image can be).
std::optional<std::vector<uint8_t>> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::vector<uint8_t> bytes;
  uint8_t buf[1 << 16];
  size_t n;
  while (bytes.size() <= kMaxImageBytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
    bytes.insert(bytes.end(), buf, buf + n);
  const bool failed = std::ferror(f) != 0 || bytes.size() > kMaxImageBytes;
  std::fclose(f);
  if (failed) return std::nullopt;
  return bytes;
}

int usage(std::ostream& err, const std::string& problem) {
  err << "bootprobe run: " << problem << '\n' << kUsageLine << '\n';
  return kExitUsage;
}

}  // namespace

int cmd_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> path;
  core::Options options;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--switch" || a == "--limit") {
      if (i + 1 == args.size()) return usage(err, a + " needs a value");
      const std::string& v = args[++i];
      const bool sw = a == "--switch";
      const auto n = parse_number(v, sw ? UINT32_MAX : UINT64_MAX);
      if (!n) return usage(err, "bad " + a.substr(2) + " value '" + v + "'");
      if (sw)
        options.fast_switch = {static_cast<uint32_t>(*n)};
      else
        options.limit = *n;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(err, "unknown option '" + a + "'");
    } else if (path) {
      return usage(err, "more than one image given");
    } else {
      path = a;
    }
  }
  if (!path) return usage(err, "no image given");

  const auto bytes = read_file(*path);
  if (!bytes) {
    err << "bootprobe run: cannot read " << *path << '\n';
    return kExitBadInput;
  }
  if (!json)
    options.on_board = [&out](const core::BoardAccess& a) {
      out << run::board_line(a) << '\n';
      out.flush();  // a watcher sees each access when the core makes it, even in a long delay
    };
  const auto report = run::run_image(*bytes, std::move(options));
  if (!report) {
    err << "bootprobe run: " << *path << ": " << report.error() << '\n';
    return kExitBadInput;
  }
  const run::Report& r = report.value();
  if (json)
    run::write_json(out, r);
  else
    run::write_summary(out, r);
  switch (r.verdict) {
    case core::Verdict::pass: return kPass;
    case core::Verdict::fail: return kFail;
    case core::Verdict::none: return kNoVerdict;
  }
  return kNoVerdict;
}

}  // namespace bp::cli
