#include "quillmoor/dat/payload_divider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quillmoor::dat {
namespace {

// Every payload an archive can have, against a plain division, at the
// sizes where a rounding slip would show: around each multiple of the
// payload, and at the ends of the 32-bit range.
TEST(PayloadDividerTest, BlocksAreTheRoundedUpQuotient) {
  const std::uint32_t payloads[] = {1, 2, 3, 7, 60, 252, 1020, 4092, 65532, 1048572, 0x7FFFFFFFu, 0xFFFFFFFBu};
  for (const std::uint32_t payload : payloads) {
    SCOPED_TRACE(payload);
    const PayloadDivider divider(payload);
    std::vector<std::uint64_t> sizes = {1, 2, 3, 0xFFFFFFFEull, 0xFFFFFFFFull};
    for (std::uint64_t k = 1; k <= 0xFFFFFFFFull / payload; k = k < 64 ? k + 1 : k * 3 + 1) {
      for (const std::uint64_t near : {k * payload - 1, k * payload, k * payload + 1}) {
        if (near >= 1 && near <= 0xFFFFFFFFull) sizes.push_back(near);
      }
    }
    for (const std::uint64_t size : sizes) {
      ASSERT_EQ(divider.blocks(static_cast<std::uint32_t>(size)), (size + payload - 1) / payload) << size;
    }
  }
}

}  // namespace
}  // namespace quillmoor::dat
