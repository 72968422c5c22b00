// How many blocks a stored size fills: a division by the blocks' payload,
// which never changes within an archive. verify does it for every chain
// (over a million of them), so it multiplies by the payload's reciprocal
// instead of dividing each time; exact for every 32-bit size.
#pragma once

#include <cstdint>

namespace quillmoor::dat {

class PayloadDivider {
 public:
  explicit PayloadDivider(std::uint32_t payload)
      : payload_(payload), reciprocal_(payload > 1 ? ~std::uint64_t{0} / payload + 1 : 0) {}

  // The blocks that `bytes` (at least 1) fill: ceil(bytes / payload).
  std::uint64_t blocks(std::uint32_t bytes) const {
    const std::uint64_t n = bytes - 1;
    if (payload_ <= 1) return n + 1;
    // The high 64 bits of n * reciprocal, from two 32 x 32-bit products (a
    // 32-bit target has no 128-bit integer): n * high fits in 64 bits, and
    // adding the carry of n * low cannot overflow it.
    const std::uint64_t low = n * (reciprocal_ & 0xFFFFFFFFu);
    const std::uint64_t high = n * (reciprocal_ >> 32) + (low >> 32);
    return (high >> 32) + 1;
  }

 private:
  std::uint32_t payload_;
  std::uint64_t reciprocal_;  // ceil(2^64 / payload)
};

}  // namespace quillmoor::dat
