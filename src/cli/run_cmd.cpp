// `bootprobe run IMAGE [--switch V] [--limit N] [--json] [--fault NAME]... [--trace FILE]`.
#include "cli/run_cmd.hpp"

#include <fstream>
#include <optional>

#include "cli/args.hpp"
#include "run/diagnose.hpp"
#include "run/image_file.hpp"
#include "run/output.hpp"
#include "run/run_image.hpp"

namespace bp::cli {

namespace {

constexpr int kPass = 0, kFail = 1, kNoVerdict = 2;

int usage(std::ostream& err, const std::string& problem) {
  err << "bootprobe run: " << problem << '\n' << kRunUsage << '\n';
  return kExitUsage;
}

}  // namespace

std::optional<std::string> image_argument(const std::string& arg,
                                          std::optional<std::string>& path) {
  if (arg.size() > 1 && arg[0] == '-') return "unknown option '" + arg + "'";
  if (path) return "more than one image given";
  path = arg;
  return std::nullopt;
}

int cmd_run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::optional<std::string> path, trace_path;
  std::vector<std::string> faults;
  core::Options options;
  bool json = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool valued = a == "--switch" || a == "--limit" || a == "--fault" || a == "--trace";
    if (valued && i + 1 == args.size()) return usage(err, a + " needs a value");
    if (a == "--json") {
      json = true;
    } else if (a == "--fault") {
      faults.push_back(args[++i]);
    } else if (a == "--trace") {
      trace_path = args[++i];
      if (trace_path->empty()) return usage(err, "--trace needs a file name");
    } else if (a == "--switch" || a == "--limit") {
      const std::string& v = args[++i];
      const bool sw = a == "--switch";
      const auto n = parse_number(v, sw ? UINT32_MAX : UINT64_MAX);
      if (!n) return usage(err, "bad " + a.substr(2) + " value '" + v + "'");
      if (sw)
        options.fast_switch = {static_cast<uint32_t>(*n)};
      else
        options.limit = *n;
    } else if (const auto problem = image_argument(a, path)) {
      return usage(err, *problem);
    }
  }
  if (!path) return usage(err, "no image given");
  auto fault_set = core::parse_faults(faults);
  if (!fault_set) return usage(err, fault_set.error());
  options.faults = std::move(fault_set.value());

  const auto file = run::load_image_file(*path);
  if (!file) {
    err << "bootprobe run: " << file.error() << '\n';
    return kExitBadInput;
  }
  const core::Image& image = file.value().image;
  std::ofstream trace_file;
  std::optional<run::TraceWriter> trace;
  if (trace_path) {
    trace_file.open(*trace_path, std::ios::binary | std::ios::trunc);
    if (!trace_file) {
      err << "bootprobe run: cannot write the trace to " << *trace_path << '\n';
      return kExitCantCreate;
    }
    trace.emplace(trace_file);
  }
  const core::Options diagnosis = options;  // the same road again, without the board output
  if (!json)
    options.on_board = [&out](const core::BoardAccess& a) {
      out << run::board_line(a) << '\n';
      out.flush();  // a watcher sees each access when the core makes it, even in a long delay
    };
  run::Report r = run::run_loaded(image, std::move(options), trace ? &*trace : nullptr);
  if (trace && !trace->flush()) {
    err << "bootprobe run: writing the trace to " << *trace_path << " failed\n";
    return kExitCantCreate;
  }
  r.failures = run::diagnose(image, file.value().bytes, diagnosis, r);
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
