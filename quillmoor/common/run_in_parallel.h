// Shares one job out among threads for as long as it takes.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace quillmoor::common {

// Runs work(0), work(1), ... work(n - 1) at once, work(0) on the calling
// thread and each other on a thread of its own, and returns when all are
// done. A thread that cannot be had leaves its share to the calling
// thread, so every share runs exactly once whatever happens.
template <class Work>
void run_in_parallel(std::size_t n, const Work& work) {
  {
    std::vector<std::jthread> pool;
    for (std::size_t i = 1; i < n; ++i) {
      try {
        pool.emplace_back([&work, i] { work(i); });
      } catch (const std::system_error&) {
        work(i);
      }
    }
    if (n > 0) work(0);
  }  // joins the threads
}

}  // namespace quillmoor::common
