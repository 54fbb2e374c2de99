// Speed of the reference core: the step loop over the test routines (plain and with a fault),
// and whole runs of the image with the short and the long delays.
#include <benchmark/benchmark.h>

#include "core/core.hpp"
#include "core/image.hpp"
#include "core/step_loop.hpp"
#include "files/image_build.hpp"
#include "run/report.hpp"
#include "run/run_image.hpp"

namespace {

using namespace bp;

const files::Output& built() {
  static const files::Output out = files::build_image();
  return out;
}
const core::Image& image() {
  static const core::Image img = core::load_elf(built().elf).value();
  return img;
}

// Calls each of the 36 routines in turn, returning to the idle loop, as the sequencer would but
// without the delays; the state between iterations is reset outside the timing.
void run_routines(benchmark::State& state, const std::vector<std::string>& faults) {
  core::Options o;
  o.limit = UINT64_MAX;
  o.faults = core::parse_faults(faults).value();
  core::Core c(core::prepare(image()), o);
  std::vector<uint32_t> entries;
  for (uint32_t k = 1; k <= 36; ++k)
    entries.push_back(image().find(run::routine_name(image(), k))->value);
  uint64_t instructions = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.reset();
    c.set_reg(isa::Reg::s1, 0xFFFFF010);
    state.ResumeTiming();
    for (const uint32_t entry : entries) {
      c.set_pc(entry);
      c.set_reg(isa::Reg::ra, c.idle_address());
      c.set_reg(isa::Reg::t0, 0);  // as the delay leaves it
      c.run();
    }
    instructions += c.retired();
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_Routines(benchmark::State& state) { run_routines(state, {}); }
BENCHMARK(BM_Routines)->Unit(benchmark::kMicrosecond);

// A fault that no routine trips over, to show what the faulty loop costs.
void BM_RoutinesWithFault(benchmark::State& state) { run_routines(state, {"stuck:lui:0:0"}); }
BENCHMARK(BM_RoutinesWithFault)->Unit(benchmark::kMicrosecond);

void full_run(benchmark::State& state, uint32_t fast_switch) {
  uint64_t instructions = 0;
  for (auto _ : state) {
    core::Options o;
    o.fast_switch = {fast_switch};
    const auto r = run::run_image(built().elf, o);
    instructions += r.value().instructions;
    benchmark::DoNotOptimize(r.value().verdict);
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void BM_FastRun(benchmark::State& state) { full_run(state, 1); }
BENCHMARK(BM_FastRun)->Unit(benchmark::kMicrosecond);

void BM_SlowRun(benchmark::State& state) { full_run(state, 0); }
BENCHMARK(BM_SlowRun)->Unit(benchmark::kMillisecond);

}  // namespace
