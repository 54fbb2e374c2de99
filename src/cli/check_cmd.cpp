// `bootprobe check IMAGE [--board-log FILE] [--trace FILE]`.
#include "cli/check_cmd.hpp"

#include <optional>

#include "cli/commands.hpp"
#include "cli/inputs.hpp"
#include "run/board_log.hpp"
#include "run/check.hpp"

namespace bp::cli {

namespace {

// Checks a board log, a trace or both against the reference core and turns the outcome into an
// exit code. The log is read first, because the switch schedule found in it goes into the options
// that both checks use. An input that cannot be opened or read ends the command before any report
// is written.
int bad_input(std::ostream& err, const std::string& why) {
  err << "bootprobe check: " << why << '\n';
  return kExitBadInput;
}

}  // namespace

int cmd_check(const Args& args, std::ostream& out, std::ostream& err) {
  const CheckArgs a = args.fields<CheckArgs>();
  const std::optional<std::string>&log_path = a.board_log, &trace_path = a.trace;
  if (!log_path && !trace_path)
    return usage_error(kCheck, err, "give a board log, a trace or both");
  // An absent path compares unequal to "-", so this holds only when both were given; the two
  // readers would otherwise share one standard input.
  if (log_path == "-" && trace_path == "-")
    return usage_error(kCheck, err, "only one input can be '-'");

  auto placed = load_placed_image(args.operands[0]);
  if (!placed) return bad_input(err, placed.error());
  // Both references point into what `placed` holds, so `placed` has to stay alive until the report
  // is written.
  const core::Image& image = placed.value()->file.image;
  const run::SourceMap& map = *placed.value()->map;

  core::Options options;
  std::optional<run::BoardCheck> board;
  if (log_path) {
    Opened in;
    if (const auto problem = open_input(in, *log_path)) return bad_input(err, *problem);
    std::optional<run::LoggedBusError> bus_error;
    auto log = run::read_board_log(*in.in, *log_path, image.built.board, &bus_error);
    if (!log) return bad_input(err, log.error());
    // The trace was made with the switch the log shows.
    options.fast_switch = run::switch_schedule(log.value());
    // The log is moved away here, so the switch schedule must have been taken from it before.
    board = run::check_board(image, std::move(log.value()), options);
    board->bus_error = std::move(bus_error);
  }
  std::optional<run::TraceCheck> trace;
  if (trace_path) {
    Opened in;
    if (const auto problem = open_input(in, *trace_path)) return bad_input(err, *problem);
    auto checked = run::check_trace(image, map, *in.in, *trace_path, options);
    if (!checked) return bad_input(err, checked.error());
    trace = std::move(checked.value());
  }
  // A check that was not asked for is passed as a null pointer with an empty name, both here and
  // to agrees().
  run::write_check(out, image, map, board ? &*board : nullptr, log_path.value_or(""),
                   trace ? &*trace : nullptr, trace_path.value_or(""));
  return run::agrees(board ? &*board : nullptr, trace ? &*trace : nullptr) ? kExitAgree
                                                                           : kExitDiffer;
}

}  // namespace bp::cli
