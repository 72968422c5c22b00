#include "quillmoor/common/seeded_id_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quillmoor::common {
namespace {

// Every insert answers "new?" as an ordered set would, through many
// rounds of growth, with 0 and the largest id among the keys.
TEST(SeededIdSetTest, InsertAnswersWhetherTheIdIsNew) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
  };
  std::vector<std::uint32_t> nodes;  // offsets of 1716-byte nodes, and each again
  for (std::uint32_t i = 0; i < 20000; ++i) nodes.push_back(0x190 + i * 1716);
  for (std::uint32_t i = 0; i < 20000; i += 7) nodes.push_back(0x190 + i * 1716);
  const Case cases[] = {
      {"extreme ids", {0, 0xFFFFFFFF, 0, 1, 0xFFFFFFFF, 0x80000000}},
      {"node offsets, some twice", nodes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeededIdSet set;
    std::set<std::uint32_t> expected;
    for (const std::uint32_t id : c.ids) {
      EXPECT_EQ(set.contains(id), expected.count(id) == 1) << id;
      EXPECT_EQ(set.insert(id), expected.insert(id).second) << id;
      EXPECT_TRUE(set.contains(id)) << id;
    }
    EXPECT_EQ(set.size(), expected.size());
    EXPECT_FALSE(set.contains(0x12345677));
    std::multiset<std::uint32_t> walked;
    set.for_each([&](std::uint32_t id) { walked.insert(id); });
    EXPECT_EQ(walked, std::multiset<std::uint32_t>(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace quillmoor::common
