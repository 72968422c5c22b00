/*
 * Tests the landblock lists: the ring's x-major order, and parse_landblocks on single ids, ranges,
 * mixed case, repeats and each kind of refused argument. It also checks that
 * landblocks_with_terrain reports only terrain file ids, in id order, from a small archive written
 * to disk.
 */
#include "quillmoor/world_bake/landblock_list.h"

#include <gtest/gtest.h>

#include "quillmoor/dat/landblock.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/temp_dir.h"

namespace quillmoor::world_bake {
namespace {

TEST(RingTest, ThirteenByThirteenFromA3AE) {
  const auto ring = ring_landblocks();
  ASSERT_EQ(ring.size(), 169u);
  EXPECT_EQ(ring[0], 0xA3AE);
  EXPECT_EQ(ring[1], 0xA3AF);
  // Index 12 is the last y of the first x column, and index 13 starts the next x at y 0xAE.
  EXPECT_EQ(ring[12], 0xA3BA);
  EXPECT_EQ(ring[13], 0xA4AE);
  EXPECT_EQ(ring[168], 0xAFBA);
}

TEST(ParseLandblocksTest, IdsAndRanges) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::uint16_t> ids;
  };
  // Results are sorted and deduplicated. Two spellings of one id give one entry, and a single id
  // inside a range adds nothing.
  const Case cases[] = {
      {{"A9B4"}, {0xA9B4}},
      {{"0xa9b4", "0XA9B4"}, {0xA9B4}},  // repeats are dropped
      {{"0007"}, {0x0007}},
      {{"A9B4", "0101"}, {0x0101, 0xA9B4}},               // id order, not argument order
      {{"A3AE-A4AF"}, {0xA3AE, 0xA3AF, 0xA4AE, 0xA4AF}},  // x-major rectangle
      {{"A3AE-A3AE"}, {0xA3AE}},
      {{"A4AF", "A3AE-A4AF"}, {0xA3AE, 0xA3AF, 0xA4AE, 0xA4AF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto ids = parse_landblocks(c.args);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.ids);
  }
  // The full ring as a range comes out in ring_landblocks' order, because sorting (x << 8) | y is
  // x-major.
  auto ring = parse_landblocks({"A3AE-AFBA"});
  ASSERT_TRUE(ring.ok());
  ASSERT_EQ(ring->size(), 169u);  // x 0xA3..0xAF outer, y 0xAE..0xBA inner
  EXPECT_EQ((*ring)[0], 0xA3AE);
  EXPECT_EQ((*ring)[12], 0xA3BA);
  EXPECT_EQ((*ring)[13], 0xA4AE);
  EXPECT_EQ((*ring)[168], 0xAFBA);

  struct Bad {
    const char* arg;
    const char* message;
  };
  // Messages are matched as substrings, so some entries check only the start of the error.
  const Bad bad[] = {
      {"A9B4X", "'A9B4X' is not a landblock id (four hex digits, e.g. A9B4)"},
      {"12345", "'12345' is not a landblock id"},
      {"", "'' is not a landblock id"},
      {"A9B", "'A9B' is not a landblock id"},  // three digits: not read as 0A9B
      {"7", "'7' is not a landblock id"},
      {"0xA9B", "'0xA9B' is not a landblock id"},
      {"0x", "'0x' is not a landblock id"},
      {"A3A-AFBA", "'A3A-AFBA' is not a landblock range"},
      {"A3AE-", "'A3AE-' is not a landblock range (e.g. A3AE-AFBA)"},
      {"A3AE-AFBA-B0B0", "is not a landblock range"},
      {"A4AE-A3AF", "range 'A4AE-A3AF' is empty"},  // x runs backwards
      {"A3AF-A4AE", "range 'A3AF-A4AE' is empty"},  // y runs backwards
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.arg);
    auto ids = parse_landblocks({b.arg});
    ASSERT_FALSE(ids.ok());
    EXPECT_NE(ids.error().find(b.message), std::string::npos) << ids.error();
  }
}

TEST(LandblocksWithTerrainTest, EveryTerrainFileInIdOrder) {
  test_support::TempDir dir("landblock-list");
  test_support::ArchiveFixture cell;
  // Ids are added out of order and include both ends, 0x0000 and 0xFFFF. The result is in id order
  // only because every id is probed in ascending order.
  for (const std::uint16_t lb : {0xFFFF, 0xA9B4, 0x0000, 0x0101}) {
    cell.files[dat::terrain_file_id(lb)] = {1, 2, 3};  // only the id counts
  }
  // An info file and an interior cell id must not count as terrain.
  cell.files[dat::info_file_id(0x0202)] = {1};  // info without terrain
  cell.files[0x02020100] = {1};                 // an interior cell
  cell.write(dir.path() / "cell.dat");
  auto db = dat::DatDatabase::open(dir.path() / "cell.dat");
  ASSERT_TRUE(db.ok());
  EXPECT_EQ(landblocks_with_terrain(*db), (std::vector<std::uint16_t>{0x0000, 0x0101, 0xA9B4, 0xFFFF}));
}

}  // namespace
}  // namespace quillmoor::world_bake
