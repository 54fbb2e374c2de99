// What a simulation or a board produced, set against the reference core: the board log access
// by access against the reference run's, the routines and the verdict the log shows, and a trace
// checked against the reference core stepping along, its first divergence read as a failing case.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/image.hpp"
#include "object/result.hpp"
#include "run/board_log.hpp"
#include "run/compare.hpp"
#include "run/failure.hpp"
#include "run/report.hpp"
#include "run/source_map.hpp"

namespace bp::run {

struct BoardCheck {
  std::vector<LoggedAccess> log;
  Report logged;                  // the routines and the verdict the log shows
  Report reference;               // the reference run, its fast-run switch read as the log's was
  std::optional<size_t> differs;  // the first access that differs, or where one log ends first
  std::optional<uint32_t> pc;     // of the reference core's access there, when it makes one
  std::optional<LoggedBusError> bus_error;  // how the log ended, when at a bus error
};

// The reference run for `log` with `options` (their fast-run switch as the log read it).
BoardCheck check_board(const core::Image& image, std::vector<LoggedAccess> log,
                       core::Options options);

struct TraceCheck {
  Comparison comparison;           // the reference core as GOLDEN
  std::optional<Failure> failure;  // a value that differs, read as the case it belongs to
  // Kinds of event the trace has none of (its tap has no port for them), each with the count of
  // the reference core's events of the kind left out or, for byte enables, checked without them.
  std::vector<std::pair<std::string, uint64_t>> not_carried;
  // At the divergence, the instruction read a register the load right before it loaded.
  std::optional<std::string> load_use;
};

// The trace against the reference core stepping along; fails on a malformed line. A trace that
// can be read twice (a file) is first read for the kinds of event it has at all.
Result<TraceCheck> check_trace(const core::Image& image, const SourceMap& map, std::istream& trace,
                               const std::string& name, core::Options options);

// The report of either or both, ending in the answer.
void write_check(std::ostream& out, const core::Image& image, const SourceMap& map,
                 const BoardCheck* board, const std::string& log_name, const TraceCheck* trace,
                 const std::string& trace_name);

// Whether the core behaved as the reference in all that was checked.
bool agrees(const BoardCheck* board, const TraceCheck* trace);

}  // namespace bp::run
