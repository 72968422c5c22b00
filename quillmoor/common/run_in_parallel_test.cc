#include "quillmoor/common/run_in_parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace quillmoor::common {
namespace {

// Every share runs exactly once, the first on the calling thread, and all
// have ended when the call returns.
TEST(RunInParallelTest, EachShareRunsOnceAndAllEndBeforeItReturns) {
  for (const std::size_t n : {0u, 1u, 2u, 9u}) {
    SCOPED_TRACE(n);
    std::vector<std::atomic<int>> runs(n);
    std::vector<std::thread::id> on(n);
    run_in_parallel(n, [&](std::size_t i) {
      on[i] = std::this_thread::get_id();
      runs[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
    if (n > 0) {
      EXPECT_EQ(on[0], std::this_thread::get_id());
    }
  }
}

}  // namespace
}  // namespace quillmoor::common
