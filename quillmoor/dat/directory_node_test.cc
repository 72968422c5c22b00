/*
 * Checks that DirectoryNode reads back what node_bytes writes from a RawNode: each entry field by
 * field, and the count and branch rules (stored_entries, is_leaf, last_branch, check_entry_count)
 * across a table running from an empty leaf to the largest possible count. Each case builds a
 * fresh node and views its bytes in place.
 */
#include "quillmoor/dat/directory_node.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/test_support/raw_archive.h"

namespace quillmoor::dat {
namespace {

using authoring::node_bytes;
using authoring::RawNode;

// The node keeps a pointer into `bytes`, so callers hold the vector in a named local for as long
// as the node is used.
DirectoryNode view(const std::vector<std::uint8_t>& bytes) {
  return DirectoryNode(std::span<const std::uint8_t, kNodeSize>(bytes.data(), kNodeSize));
}

TEST(DirectoryNodeTest, EntriesFieldByField) {
  RawNode raw;
  raw.entry_count = 2;
  // Values with high bits set, all-ones and single bits make each of the six 32-bit fields
  // distinct, so a field loaded from the wrong offset or byte order would not compare equal.
  raw.entries = {{0x01, 0xA9B4FFFF, 0x1234, 0x56, 0x78, 0x9A},
                 {0xFFFFFFFE, 0x13000000, 0xFFFFFFFF, 0, 0x80000000, 0x7FFFFFFF}};
  const auto bytes = node_bytes(raw);
  const DirectoryNode node = view(bytes);
  ASSERT_EQ(node.stored_entries(), 2u);
  EXPECT_EQ(node.entry(0), raw.entries[0]);
  EXPECT_EQ(node.entry(1), raw.entries[1]);
  EXPECT_TRUE(node.check_entry_count().ok());
}

TEST(DirectoryNodeTest, CountAndBranchRules) {
  struct Case {
    const char* name;
    std::uint32_t entry_count;
    std::uint32_t branch0;
    std::size_t stored;
    bool leaf;
    std::size_t last_branch;
    bool count_fits;
  };
  const Case cases[] = {
      {"empty leaf", 0, 0, 0, true, 0, true},
      {"no entries, one child", 0, 0x2000, 0, false, 0, true},
      {"leaf with entries", 5, 0, 5, true, 5, true},
      {"full node", 61, 0x2000, 61, false, 61, true},
      {"one too many", 62, 0x2000, 61, false, 61, false},
      {"largest count", 0xFFFFFFFF, 0, 61, true, 61, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawNode raw;
    raw.entry_count = c.entry_count;
    raw.branches[0] = c.branch0;
    raw.branches[61] = 0x9000;  // present in every case: a walk follows it only after 61 entries
    // Entry i gets id i, so checking the last stored entry's id shows it is read from its own
    // slot.
    for (std::uint32_t i = 0; i < c.stored; ++i) raw.entries.push_back({0, i, 0, 0, 0, 0});
    const auto bytes = node_bytes(raw);
    const DirectoryNode node = view(bytes);
    EXPECT_EQ(node.entry_count(), c.entry_count);
    EXPECT_EQ(node.stored_entries(), c.stored);
    EXPECT_EQ(node.is_leaf(), c.leaf);
    EXPECT_EQ(node.last_branch(), c.last_branch);
    EXPECT_EQ(node.branch(0), c.branch0);
    EXPECT_EQ(node.branch(61), 0x9000u);
    if (c.stored > 0) {
      EXPECT_EQ(node.entry(c.stored - 1).id, c.stored - 1);
    }
    const auto fits = node.check_entry_count();
    EXPECT_EQ(fits.ok(), c.count_fits);
    if (!fits.ok()) {
      // The failure is end of input, carrying exactly the one context line the header names.
      EXPECT_TRUE(fits.error().is_eof());
      EXPECT_EQ(fits.error().context(), std::vector<std::string>{"While parsing field 'bit_flags' in DatFileEntry"});
    }
  }
}

}  // namespace
}  // namespace quillmoor::dat
