// Speed of the build: the modules alone, the whole image with every file's text in memory, and
// the build writing its files into a folder, as `bootprobe build` does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/image_build.hpp"

namespace {

using namespace bp;

void BM_Modules(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(files::modules().size());
}
BENCHMARK(BM_Modules)->Unit(benchmark::kMillisecond);

void BM_BuildInMemory(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(files::build_image().listing.size());
}
BENCHMARK(BM_BuildInMemory)->Unit(benchmark::kMillisecond);

// Into the same folder every time, as a rebuild is: each file replaces the previous one.
void BM_WriteBuild(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("bootprobe-bench-" + std::to_string(getpid()));
  for (auto _ : state) {
    const files::BuildResult r = files::write_build({}, dir);
    if (r.error) state.SkipWithError(r.error->c_str());
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_WriteBuild)->Unit(benchmark::kMillisecond);

}  // namespace
