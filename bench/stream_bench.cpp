// Speed of the hazard streams beside the default image, in one run: the build writing its files
// with `--stream 1000` and without, and a fast run of each image on the reference core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/image_build.hpp"
#include "run/run_image.hpp"

namespace {

using namespace bp;

object::BuildOptions with_blocks(int64_t blocks) {
  object::BuildOptions o;
  o.stream = static_cast<uint32_t>(blocks);
  return o;
}

void BM_StreamBuild(benchmark::State& state) {
  const object::BuildOptions o = with_blocks(state.range(0));
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("bootprobe-stream-bench-" + std::to_string(getpid()));
  for (auto _ : state) {
    const files::BuildResult r = files::write_build(o, dir);
    if (r.error) state.SkipWithError(r.error->c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_StreamBuild)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_StreamRun(benchmark::State& state) {
  const std::vector<uint8_t> elf = files::build_image(with_blocks(state.range(0))).elf;
  uint64_t instructions = 0;
  for (auto _ : state) {
    const auto r = run::run_image(elf, {});
    instructions += r.value().instructions;
    benchmark::DoNotOptimize(r.value().verdict);
  }
  state.counters["instructions/s"] =
      benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamRun)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
