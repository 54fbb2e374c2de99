// Spreads independent pieces of the build over a few threads: the modules, and the files derived
// from the linked image, do not depend on one another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace bp::build {

// More threads than this only contend for the address space as they fault their pages in.
inline constexpr std::size_t kMaxWorkers = 4;

// Runs job(0) .. job(n-1), each exactly once, on up to kMaxWorkers threads.
template <class Job>
void parallel_for(std::size_t n, Job job) {
  const std::size_t workers = std::min<std::size_t>(
      {n, kMaxWorkers, std::max<std::size_t>(1, std::thread::hardware_concurrency())});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < n;) job(i);
  };
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
}

}  // namespace bp::build
