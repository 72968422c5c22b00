/*
 * Checks that each accepted spelling parses and names back, that malformed spellings are rejected,
 * and that every accepted order permutes the positions 0..49.
 */
#include "quillmoor/world_bake/bake_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace quillmoor::world_bake {
namespace {

TEST(BakeOrderTest, ParsesAndPermutes) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: a usage error
  };
  const Case cases[] = {{"id", "id"},           {"reverse", "reverse"}, {"shuffle:42", "shuffle:42"},
                        {"shuffle:", nullptr},  {"shuffle:x", nullptr}, {"random", nullptr},
                        {"shuffle:-1", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto order = parse_bake_order(c.text);
    // ASSERT leaves the whole test on a mismatch, so the remaining cases go unchecked.
    ASSERT_EQ(order.ok(), c.name != nullptr);
    if (!order.ok()) continue;
    EXPECT_EQ(bake_order_name(*order), c.name);
    std::vector<std::size_t> sequence = bake_sequence(50, *order);
    if (std::strcmp(c.text, "reverse") == 0) {
      EXPECT_EQ(sequence.front(), 49u);
    }
    if (std::strcmp(c.text, "shuffle:42") == 0) {
      // The same seed must repeat its order exactly, and the neighbouring seed 43 must give a
      // different one.
      EXPECT_EQ(sequence, bake_sequence(50, *order));
      EXPECT_NE(sequence, bake_sequence(50, BakeOrder{BakeOrder::Kind::kShuffle, 43}));
    }
    // After sorting, the sequence must be exactly 0..49, so no position was duplicated or dropped.
    std::sort(sequence.begin(), sequence.end());
    for (std::size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], i);
  }
}

}  // namespace
}  // namespace quillmoor::world_bake
