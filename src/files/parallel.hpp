// Spreads independent pieces of the build over a few threads: the modules, and the files derived
// from the linked image, do not depend on one another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace bp::files {

// More threads than this only contend for the address space as they fault their pages in.
inline constexpr std::size_t kMaxWorkers = 4;

// Runs job(0) .. job(n-1), each exactly once, on up to `max_workers` threads. The first exception
// a job throws is thrown again here once every thread has stopped; the jobs not yet started are
// then skipped.
template <class Job>
void parallel_for(std::size_t n, Job job, std::size_t max_workers = kMaxWorkers) {
  const std::size_t workers = std::min<std::size_t>(
      {n, max_workers, std::max<std::size_t>(1, std::thread::hardware_concurrency())});
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    for (std::size_t i; (i = next++) < n;) {
      try {
        job(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next = n;
      }
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace bp::files
