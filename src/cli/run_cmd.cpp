// `bootprobe run IMAGE [--switch V] [--limit N] [--json] [--fault NAME]... [--trace FILE]`.
#include "cli/run_cmd.hpp"

#include <fstream>
#include <optional>

#include "cli/commands.hpp"
#include "run/diagnose.hpp"
#include "run/image_file.hpp"
#include "run/output.hpp"
#include "run/run_image.hpp"
#include "run/system_reason.hpp"

namespace bp::cli {

namespace {

constexpr int kPass = 0, kFail = 1, kNoVerdict = 2;

}  // namespace

int cmd_run(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.operands[0];
  const std::optional<std::string> trace_path = args.text("--trace");
  core::Options options;
  if (const auto v = args.number("--switch")) options.fast_switch = {static_cast<uint32_t>(*v)};
  if (const auto v = args.number("--limit")) options.limit = *v;
  auto fault_set = core::parse_faults(args.all("--fault"));
  if (!fault_set) return usage_error(kRun, err, fault_set.error());
  options.faults = std::move(fault_set.value());

  const auto file = run::load_image_file(path);
  if (!file) {
    err << "bootprobe run: " << file.error() << '\n';
    return kExitBadInput;
  }
  const core::Image& image = file.value().image;
  // A trace on standard output takes it: the report then goes to standard error.
  const bool trace_to_out = trace_path == "-";
  const std::string trace_name = trace_to_out ? "standard output" : trace_path.value_or("");
  std::ostream& report = trace_to_out ? err : out;
  std::ofstream trace_file;
  std::optional<run::TraceWriter> trace;
  if (trace_to_out) {
    trace.emplace(out);
  } else if (trace_path) {
    trace_file.open(*trace_path, std::ios::binary | std::ios::trunc);
    if (!trace_file) {
      err << "bootprobe run: cannot write the trace to " << trace_name << ": "
          << run::system_reason(errno) << '\n';
      return kExitCantCreate;
    }
    trace.emplace(trace_file);
  }
  const core::Options diagnosis = options;  // the same road again, without the board output
  if (!args.has("--json"))
    options.on_board = [&report](const core::BoardAccess& a) {
      report << run::board_line(a) << '\n';
      report.flush();  // a watcher sees each access when the core makes it, even in a long delay
    };
  run::Report r = run::run_loaded(image, std::move(options), trace ? &*trace : nullptr);
  if (trace && !trace->flush()) {
    err << "bootprobe run: cannot write the trace to " << trace_name << ": "
        << run::system_reason(trace->error()) << '\n';
    return kExitCantCreate;
  }
  r.failures = run::diagnose(image, file.value().bytes, diagnosis, r);
  if (args.has("--json"))
    run::write_json(report, r);
  else
    run::write_summary(report, r);
  switch (r.verdict) {
    case core::Verdict::pass: return kPass;
    case core::Verdict::fail: return kFail;
    case core::Verdict::none: return kNoVerdict;
  }
  return kNoVerdict;
}

}  // namespace bp::cli
