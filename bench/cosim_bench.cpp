// Cost of the lock-step co-simulation: the default image's trace fed through the C API, the
// reference core stepping along, per retired instruction of the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bootprobe/cosim.h"
#include "core/image.hpp"
#include "files/image_build.hpp"
#include "run/run_image.hpp"
#include "run/trace.hpp"
#include "run/trace_parse.hpp"

namespace {

using namespace bp;

// The call a testbench makes for the event.
int retire(bp_cosim* c, const run::TraceEvent& e) {
  switch (e.kind) {
    case run::EventKind::reg: return bp_cosim_write(c, e.pc, e.reg, e.value);
    case run::EventKind::hi: return bp_cosim_hilo(c, e.pc, BP_COSIM_HI, e.value);
    case run::EventKind::lo: return bp_cosim_hilo(c, e.pc, BP_COSIM_LO, e.value);
    case run::EventKind::cp0: return bp_cosim_cp0(c, e.pc, e.reg, e.value);
    case run::EventKind::store:
    case run::EventKind::narrow_store:
      return bp_cosim_store_bytes(c, e.pc, e.address, e.value, e.lanes);
  }
  // Reached only by a kind outside the enumerators; counting it as a divergence makes the
  // benchmark report an error instead of skipping the event.
  return BP_COSIM_DIVERGED;
}

// Records the trace of one run up front, then replays the parsed events in each iteration, so
// building, tracing and parsing stay out of the timing.
void BM_CosimRetire(benchmark::State& state) {
  const files::Output built = files::build_image();
  const auto path = std::filesystem::temp_directory_path() /
                    ("bootprobe-cosim-bench-" + std::to_string(getpid()) + ".elf");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before bp_cosim_open reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(built.elf.data()),
             static_cast<std::streamsize>(built.elf.size()));
  std::ostringstream text;
  run::Report report;
  {
    // The inner scope ends the writer before the text is read back.
    run::TraceWriter w(text);
    report = run::run_loaded(core::load_elf(built.elf).value(), {}, &w);
  }
  std::vector<run::TraceEvent> events;
  std::istringstream in(text.str());
  // Lines that fail to parse or hold no event are skipped.
  for (std::string line; std::getline(in, line);)
    if (auto e = run::parse_trace_line(line); e && e.value()) events.push_back(*e.value());

  char why[256];
  // The switch value must lead the reference core down the same path as the recorded run, or the
  // replay diverges.
  bp_cosim* c = bp_cosim_open(path.c_str(), 1, why, sizeof why);
  // Removed whether or not the open succeeded, so the early return leaves no file behind.
  std::filesystem::remove(path);
  if (!c) {
    state.SkipWithError(why);
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    bp_cosim_reset(c);
    state.ResumeTiming();
    int diverged = 0;
    // The statuses are 0 or 1, so OR-ing them remembers a divergence without a branch per event.
    for (const run::TraceEvent& e : events) diverged |= retire(c, e);
    diverged |= bp_cosim_finish(c);
    if (diverged) state.SkipWithError(bp_cosim_report(c));
  }
  bp_cosim_close(c);
  // Per retired instruction of the run, and per call (one per register write or store).
  state.counters["s/instruction"] = benchmark::Counter(
      static_cast<double>(report.instructions),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // The flags give time / (iterations * count): 10 iterations over 1000 events in 2 ms make 200 ns
  // per call.
  state.counters["s/call"] = benchmark::Counter(
      static_cast<double>(events.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CosimRetire)->Unit(benchmark::kMicrosecond);

}  // namespace
