/*
 * Checks the padding and letter case of the hex writers, and which forms parse_hex accepts,
 * rejects or bounds by max.
 */
#include "quillmoor/common/hex.h"

#include <gtest/gtest.h>

namespace quillmoor::common {
namespace {

TEST(HexTest, Writes) {
  EXPECT_EQ(hex8(0x13000000), "13000000");
  EXPECT_EQ(hex8(0xFFFE), "0000FFFE");
  EXPECT_EQ(hex_id(0xabc), "0x00000ABC");
  EXPECT_EQ(hex_id(0xA9B4, 4), "0xA9B4");
  EXPECT_EQ(hex_id(0x7, 4), "0x0007");
  const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(hex_bytes(bytes), "000fa5ff");
  EXPECT_EQ(hex_bytes({}), "");
}

TEST(ParseHexTest, Forms) {
  EXPECT_EQ(parse_hex("0x13000000"), 0x13000000u);
  EXPECT_EQ(parse_hex("0XabCD"), 0xABCDu);
  EXPECT_EQ(parse_hex("FFFFFFFF"), 0xFFFFFFFFu);
  EXPECT_EQ(parse_hex("ff", 0xFF), 0xFFu);
  // These are rejected: an empty string, a bare prefix, a sign, a non-digit, nine digits, and a
  // leading space.
  for (const char* bad : {"", "0x", "-1", "1g", "100000000", " 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_hex(bad), std::nullopt);
  }
  // 0x100 is valid text but exceeds the max of 0xFF, so nothing is returned.
  EXPECT_EQ(parse_hex("100", 0xFF), std::nullopt);
}

}  // namespace
}  // namespace quillmoor::common
