// Speed and memory of `compare` over long traces: ten million events that agree, and ten million
// that all differ in value, each difference written out as it is found.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <istream>
#include <ostream>
#include <streambuf>

#include "run/compare.hpp"

namespace {

using namespace bp;

constexpr uint64_t kEvents = 10'000'000;

// A trace made as it is read, a line at a time: event k writes k to r4 at one of 4096 pcs; the
// other trace's value is one more when the traces differ.
class Lines : public std::streambuf {
 public:
  Lines(uint64_t events, uint32_t offset) : events_(events), offset_(offset) {}

 protected:
  int_type underflow() override {
    if (k_ == events_) return traits_type::eof();
    const uint32_t pc = 0xBFC00000u + 4 * static_cast<uint32_t>(k_ % 4096);
    const int n = std::snprintf(line_, sizeof line_, "%08x r4 %08x\n", pc,
                                static_cast<uint32_t>(k_) + offset_);
    ++k_;
    setg(line_, line_, line_ + n);
    return traits_type::to_int_type(line_[0]);
  }

 private:
  uint64_t events_, k_ = 0;
  uint32_t offset_;
  char line_[32];
};

// Takes the report and throws it away, as a terminal far away would.
class Discard : public std::streambuf {
 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

void BM_CompareTraces(benchmark::State& state) {
  const uint32_t offset = static_cast<uint32_t>(state.range(0));
  uint64_t differences = 0;
  for (auto _ : state) {
    Lines g(kEvents, 0), o(kEvents, offset);
    std::istream golden(&g), other(&o);
    Discard d;
    std::ostream out(&d);
    run::CompareOptions options;
    options.max_differences = 0;
    const auto c = run::compare_traces(
        {golden, "golden"}, {other, "other"}, options,
        [&](const run::Comparison& so_far, const run::Difference& diff) {
          run::write_difference(out, so_far, diff, "golden", "other", nullptr);
        });
    differences = c.value().difference_count();
    benchmark::DoNotOptimize(differences);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["differences"] = static_cast<double>(differences);
  state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_CompareTraces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
