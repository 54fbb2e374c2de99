// Speed of the coverage campaign: every named model and the whole stuck-bit sweep on the default
// image, on one and on two threads, with and without looking for the first failures.
#include <benchmark/benchmark.h>

#include "core/image.hpp"
#include "files/image_build.hpp"
#include "run/coverage.hpp"

namespace {

using namespace bp;

void BM_Coverage(benchmark::State& state) {
  static const files::Output built = files::build_image();
  static const core::Image image = core::load_elf(built.elf).value();
  static const std::vector<std::string> faults = run::campaign_faults(image);
  run::CampaignOptions o;
  o.jobs = static_cast<unsigned>(state.range(0));
  o.diagnose = state.range(1) != 0;
  for (auto _ : state) {
    auto c = run::run_campaign(image, built.elf, faults, o);
    benchmark::DoNotOptimize(c.value().caught());
  }
  state.counters["faults"] = static_cast<double>(faults.size());
}
BENCHMARK(BM_Coverage)
    ->ArgNames({"jobs", "diagnose"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
