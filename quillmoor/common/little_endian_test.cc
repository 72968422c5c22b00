#include "quillmoor/common/little_endian.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace quillmoor::common {
namespace {

// Nine bytes, so that every width can also be loaded from an odd address.
constexpr std::uint8_t kBytes[9] = {0xEE, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};

TEST(LoadLeTest, EveryWidthLeastSignificantByteFirst) {
  const std::uint8_t* at = kBytes + 1;  // not aligned for anything wider than a byte
  EXPECT_EQ(load_le<std::uint8_t>(at), 0x01u);
  EXPECT_EQ(load_le<std::uint16_t>(at), 0x0201u);
  EXPECT_EQ(load_le<std::uint32_t>(at), 0x04030201u);
  EXPECT_EQ(load_le<std::uint64_t>(at), 0x8807060504030201u);
  // Signed types take the same bits: a set top bit is negative.
  EXPECT_EQ(load_le<std::int8_t>(kBytes), std::int8_t{-0x12});
  EXPECT_EQ(load_le<std::int16_t>(kBytes), std::int16_t{0x01EE});
  EXPECT_EQ(load_le<std::int16_t>(kBytes + 7), std::bit_cast<std::int16_t>(std::uint16_t{0x8807}));
  EXPECT_EQ(load_le<std::int32_t>(kBytes + 5), std::bit_cast<std::int32_t>(std::uint32_t{0x88070605}));
  EXPECT_EQ(load_le<std::int64_t>(kBytes + 1), std::bit_cast<std::int64_t>(std::uint64_t{0x8807060504030201}));
}

TEST(LoadLeTest, FloatsByTheirBits) {
  // 1.5f is 0x3FC00000; -2.0 is 0xC000000000000000; a NaN keeps its payload.
  const std::uint8_t f[4] = {0x00, 0x00, 0xC0, 0x3F};
  EXPECT_EQ(std::bit_cast<std::uint32_t>(load_le<float>(f)), 0x3FC00000u);
  EXPECT_EQ(load_le<float>(f), 1.5f);
  const std::uint8_t d[8] = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};
  EXPECT_EQ(load_le<double>(d), -2.0);
  const std::uint8_t nan[4] = {0x01, 0x00, 0xC0, 0x7F};
  EXPECT_EQ(std::bit_cast<std::uint32_t>(load_le<float>(nan)), 0x7FC00001u);
}

}  // namespace
}  // namespace quillmoor::common
