// `bootprobe run IMAGE [--switch V] [--limit N] [--json] [--fault NAME]... [--trace FILE]
// [--load-delay] [--log FILE] [--log-from AT] [--log-to AT]`.
#include "cli/run_cmd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <tuple>

#include "cli/commands.hpp"
#include "cli/fd_output.hpp"
#include "cli/inputs.hpp"
#include "run/diagnose.hpp"
#include "run/image_file.hpp"
#include "run/output.hpp"
#include "run/run_image.hpp"
#include "run/system_reason.hpp"

namespace bp::cli {

namespace {

namespace fs = std::filesystem;

// A trace file is written under a temporary name beside its final one and takes the final name
// only once it is whole, so a failed run never leaves a cut trace that reads as a short one. The
// temporary file is made afresh under a name no one can know ahead, so that nothing planted there
// (a link to another file) is written through. A device or a pipe given as the trace
// (`/dev/stdout`, a FIFO) is written as it is.
struct TraceFile {
  fs::path final_path, temporary;
  int fd = -1;
  std::optional<FdOutput> buffer;
  std::optional<std::ostream> stream;

  bool open(const std::string& path) {
    final_path = path;
    std::error_code ec;
    const fs::file_status st = fs::status(final_path, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
      fd = ::open(final_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
      std::string name =
          (final_path.parent_path() / ("." + final_path.filename().string() + ".XXXXXX")).string();
      fd = ::mkstemp(name.data());
      if (fd >= 0) {
        temporary = name;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);  // as a file made by its name would be
      }
    }
    if (fd < 0) return false;
    buffer.emplace(fd);
    stream.emplace(&*buffer);
    return true;
  }
  // Closes the file and gives it its final name; the system's error number when that fails.
  int commit() {
    int error = buffer->finish();
    if (::close(fd) != 0 && error == 0) error = errno;
    fd = -1;
    if (error != 0) return error;
    if (temporary.empty()) return 0;
    std::error_code ec;
    fs::rename(temporary, final_path, ec);
    if (ec) return ec.value();
    temporary.clear();
    return 0;
  }
  ~TraceFile() {
    if (fd >= 0) ::close(fd);
    if (temporary.empty()) return;
    std::error_code ec;
    fs::remove(temporary, ec);
  }
};

}  // namespace

int cmd_run(const Args& args, std::ostream& out, std::ostream& err) {
  const std::string& path = args.operands[0];
  const RunArgs a = args.fields<RunArgs>();
  const std::optional<std::string>& trace_path = a.trace;
  core::Options options;
  options.fast_switch = {a.fast_switch};
  options.limit = a.limit;
  auto fault_set = core::parse_faults(a.faults);
  if (!fault_set) return usage_error(kRun, err, fault_set.error());
  options.faults = std::move(fault_set.value());

  const std::optional<std::string>& log_path = a.log;
  if (!log_path && (a.log_from || a.log_to))
    return usage_error(kRun, err,
                       std::string(a.log_from ? "--log-from" : "--log-to") + " needs --log");
  if (log_path == "-" && trace_path == "-")
    return usage_error(kRun, err, "--log and --trace cannot both be standard output");

  const auto file = load_image(path);
  if (!file) {
    err << "bootprobe run: " << file.error() << '\n';
    return kExitBadInput;
  }
  const core::Image& image = file.value().image;
  std::optional<run::LogBound> log_from, log_to;
  for (const auto& [option, word, bound] :
       {std::tuple{"--log-from", &a.log_from, &log_from}, {"--log-to", &a.log_to, &log_to}}) {
    if (!*word) continue;
    auto parsed = run::parse_log_bound(option, **word, image);
    if (!parsed) return usage_error(kRun, err, parsed.error());
    *bound = parsed.value();
  }
  // The R3000's load timing, asked for or recorded in the image by its build.
  if ((a.load_delay || image.built.load_delay) && !options.faults.effects().load_delay_slot)
    (void)options.faults.add("load-delay-slot");
  // A trace or log on standard output takes it: the report then goes to standard error.
  const bool trace_to_out = trace_path == "-";
  const bool log_to_out = log_path == "-";
  const std::string trace_name = trace_to_out ? "standard output" : trace_path.value_or("");
  const std::string log_name = log_to_out ? "standard output" : log_path.value_or("");
  std::ostream& report = trace_to_out || log_to_out ? err : out;
  TraceFile trace_file;
  std::optional<run::TraceWriter> trace;
  if (trace_to_out) {
    trace.emplace(out);
  } else if (trace_path) {
    if (!trace_file.open(*trace_path)) {
      err << "bootprobe run: cannot write the trace to " << trace_name << ": "
          << run::system_reason(errno) << '\n';
      return kExitCantCreate;
    }
    trace.emplace(*trace_file.stream);
  }
  TraceFile log_file;
  std::optional<run::LogWriter> log;
  if (log_to_out) {
    log.emplace(out, log_from, log_to);
  } else if (log_path) {
    if (!log_file.open(*log_path)) {
      err << "bootprobe run: cannot write the log to " << log_name << ": "
          << run::system_reason(errno) << '\n';
      return kExitCantCreate;
    }
    log.emplace(*log_file.stream, log_from, log_to);
  }
  const core::Options diagnosis = options;  // the same road again, without the board output
  if (!a.json)
    options.on_board = [&report](const core::BoardAccess& a) {
      report << run::board_line(a) << '\n';
      report.flush();  // a watcher sees each access when the core makes it, even in a long delay
    };
  run::Report r =
      run::run_loaded(image, std::move(options), trace ? &*trace : nullptr, log ? &*log : nullptr);
  int log_error = log && !log->flush() ? log->error() : 0;
  if (log && log_error == 0 && !log_to_out) log_error = log_file.commit();
  if (log_error != 0) {
    err << "bootprobe run: cannot write the log to " << log_name << ": "
        << run::system_reason(log_error) << '\n';
    return kExitCantCreate;
  }
  int trace_error = trace && !trace->flush() ? trace->error() : 0;
  if (trace && trace_error == 0 && !trace_to_out) trace_error = trace_file.commit();
  if (trace_error != 0) {
    err << "bootprobe run: cannot write the trace to " << trace_name << ": "
        << run::system_reason(trace_error) << '\n';
    return kExitCantCreate;
  }
  r.failures = run::diagnose(image, file.value().bytes, diagnosis, r);
  // Only a failing routine's failure is placed by case; an exception or a bus error never is.
  if (std::any_of(r.failures.begin(), r.failures.end(),
                  [](const run::Failure& f) { return !f.exception && !f.bus_error; }))
    r.placement = run::case_map_note(file.value().bytes);
  if (a.json)
    run::write_json(report, r);
  else
    run::write_summary(report, r);
  switch (r.verdict) {
    case core::Verdict::pass: return kExitPass;
    case core::Verdict::fail: return kExitFail;
    case core::Verdict::none: return kExitNoVerdict;
  }
  return kExitNoVerdict;
}

}  // namespace bp::cli
