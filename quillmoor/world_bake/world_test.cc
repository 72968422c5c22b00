/*
 * Checks World from end to end: it opens portal and cell archives, bakes single landblocks, bakes
 * in both height modes, reports open failures, and hands many landblocks to a sink in list order.
 * WorldTest writes fixture archives into its own temporary directory and then opens them.
 * WorldOnSampleWorldTest uses the sample suite's archives and its ring of landblocks. Float
 * results are compared by bit pattern, so only identical values pass. The two bake_many tests also
 * check that thread count and bake order never change what the sink sees.
 */
#include "quillmoor/world_bake/world.h"

#include <gtest/gtest.h>

#include <bit>

#include "quillmoor/scenery_bake/height.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/sample_world.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/world_bake/landblock_list.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::world_bake {
namespace {

using test_support::kExampleLandblock;

// Compares floats by exact bit pattern, so EXPECT_EQ fails on any difference at all, 0.0 against
// -0.0 included.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

class WorldTest : public ::testing::Test {
 protected:
  // Both fixtures go to fixed names in the same directory, so every call overwrites the archives
  // of the call before it. One bake thread is the default.
  common::Result<World, common::ErrorChain> open(const test_support::ArchiveFixture& portal,
                                                 const test_support::ArchiveFixture& cell, unsigned threads = 1) {
    portal.write(dir_ / "portal.dat");
    cell.write(dir_ / "cell.dat");
    return World::open(dir_ / "portal.dat", dir_ / "cell.dat", threads);
  }

  test_support::TempDir dir_{"world"};
};

TEST_F(WorldTest, OpensOnceAndBakesALandblock) {
  auto world = open(test_support::example_portal(), test_support::example_cell());
  ASSERT_TRUE(world.ok()) << common::render_report(world.error());
  // The example cell archive must list exactly one landblock with terrain.
  EXPECT_EQ(world->landblocks_with_terrain(), std::vector<std::uint16_t>{kExampleLandblock});
  const LandblockBake baked = world->bake(kExampleLandblock);
  EXPECT_EQ(baked.terrain_status, TerrainStatus::kPresent);
  ASSERT_EQ(baked.placements.size(), 1u);
  EXPECT_EQ(placement_line(baked.placements[0]), test_support::kExampleLine);
  // A landblock without terrain: no placements, and why.
  EXPECT_EQ(world->bake(0x0101).terrain_status, TerrainStatus::kMissing);
  // A World moved keeps what its bakers refer to.
  World moved = std::move(world).value();
  // The baker is taken from `moved`, and then `moved` itself is moved away. Baking after that
  // checks that what the baker refers to survives a move of its World.
  Baker baker = moved.baker();
  World again = std::move(moved);
  EXPECT_EQ(placement_line(baker.bake(kExampleLandblock, false).placements.at(0)), test_support::kExampleLine);
}

TEST_F(WorldTest, HeightModesDifferOnSlopedGround) {
  auto world = open(test_support::sloped_portal(), test_support::sloped_cell());
  ASSERT_TRUE(world.ok()) << common::render_report(world.error());
  const LandblockBake plane = world->bake(kExampleLandblock, /*bilinear_with_slope=*/false);
  const LandblockBake slope = world->bake(kExampleLandblock, /*bilinear_with_slope=*/true);
  ASSERT_EQ(plane.placements.size(), 1u);
  ASSERT_EQ(slope.placements.size(), 1u);
  const auto& p = plane.placements[0];
  const auto& s = slope.placements[0];
  const scenery_bake::HeightGrid grid =
      scenery_bake::vertex_heights(test_support::sloped_region(), test_support::sloped_terrain());
  // Each mode must equal the matching scenery_bake height function evaluated on the same vertex
  // grid at the placement's own x and y. Only the triangle-plane form also takes the landblock.
  EXPECT_EQ(bits(p.z), bits(scenery_bake::triangle_plane_height_from_grid(grid, kExampleLandblock, p.x, p.y)));
  EXPECT_EQ(bits(s.z), bits(scenery_bake::bilinear_height_from_grid(grid, s.x, s.y)));
  // The ground is sloped so that the two modes cannot agree.
  EXPECT_NE(bits(p.z), bits(s.z));
  EXPECT_EQ(bits(p.x), bits(s.x));  // only the height differs
}

TEST_F(WorldTest, OpenErrorsNameTheArchive) {
  test_support::example_portal().write(dir_ / "portal.dat");
  const auto missing_cell = World::open(dir_ / "portal.dat", dir_ / "none.dat");
  ASSERT_FALSE(missing_cell.ok());
  // The headline names which archive failed to open and gives its full path.
  EXPECT_EQ(missing_cell.error().headline(), "open cell " + (dir_ / "none.dat").string());
  const auto missing_portal = World::open(dir_ / "none.dat", dir_ / "portal.dat");
  ASSERT_FALSE(missing_portal.ok());
  EXPECT_EQ(missing_portal.error().headline(), "open portal " + (dir_ / "none.dat").string());
  // The cell archive given as the portal: it holds no region.
  test_support::example_cell().write(dir_ / "cell.dat");
  // The cell archive opens fine as the portal. The failure comes when the region is fetched, so
  // the headline names that fetch rather than an open.
  const auto swapped = World::open(dir_ / "cell.dat", dir_ / "portal.dat");
  ASSERT_FALSE(swapped.ok());
  EXPECT_EQ(swapped.error().headline(), "fetch Region 0x13000000");
}

class WorldOnSampleWorldTest : public test_support::SampleWorldSuite {};

// Every number of threads and every bake order hands the same landblocks
// over in list order, as one thread does.
TEST_F(WorldOnSampleWorldTest, BakeManyHandsOverInListOrder) {
  // The World is opened with two threads, but each run sets its own thread count through
  // BakeSettings.
  auto world = World::open(portal(), cell(), 2);
  ASSERT_TRUE(world.ok()) << common::render_report(world.error());
  const std::vector<std::uint16_t> ring = ring_landblocks();
  const auto run = [&](unsigned threads, BakeOrder order) {
    BakeSettings settings;
    settings.threads = threads;
    settings.order = order;
    // With lines set, the bake fills BakedLandblock::lines, and the sink moves them out. Runs can
    // then be compared as strings.
    settings.lines = true;
    std::vector<std::pair<std::uint16_t, std::vector<std::string>>> out;
    // The sink always returns true, so it receives every landblock of the ring.
    world->bake_many(ring, settings, [&](BakedLandblock&& baked) {
      out.emplace_back(baked.landblock, std::move(baked.lines));
      return true;
    });
    return out;
  };
  // The reference is one thread in the default order. Its landblocks must follow ring order, and
  // its lines must match what a standalone bake gives for that landblock.
  const auto reference = run(1, BakeOrder{});
  ASSERT_EQ(reference.size(), ring.size());
  for (std::size_t i = 0; i < ring.size(); ++i) {
    EXPECT_EQ(reference[i].first, ring[i]);
    // As one landblock's bake gives it.
    const LandblockBake one = world->bake(ring[i]);
    ASSERT_EQ(reference[i].second.size(), one.placements.size());
    for (std::size_t k = 0; k < one.placements.size(); ++k) {
      EXPECT_EQ(reference[i].second[k], placement_line(one.placements[k]));
    }
  }
  for (const unsigned threads : {2u, 3u}) {
    for (const BakeOrder order : {BakeOrder{}, BakeOrder{BakeOrder::Kind::kReverse, 0}}) {
      SCOPED_TRACE(testing::Message() << threads << " threads, " << bake_order_name(order));
      // Comparing whole vectors checks landblock ids, their order and every line together.
      EXPECT_TRUE(run(threads, order) == reference);
    }
  }
}

// A sink that stops (as after a failed write) ends the bake at once on
// any number of threads and in any bake order: it has seen exactly the
// landblocks up to its refusal, in list order, and no worker is left
// waiting.
TEST_F(WorldOnSampleWorldTest, BakeStopsWhereTheSinkRefuses) {
  // bake_in_order takes the region and both databases directly, so the test opens them and unpacks
  // the region itself instead of going through World.
  auto p = dat::DatDatabase::open(portal());
  auto c = dat::DatDatabase::open(cell());
  ASSERT_TRUE(p.ok() && c.ok());
  auto bytes = p->get_file(dat::kRegionFileId);
  dat::BinReader reader(*bytes);
  auto region = dat::Region::unpack(reader);
  ASSERT_TRUE(region.ok());
  const std::vector<std::uint16_t> ring = ring_landblocks();
  using Order = BakeOrder;
  for (const Order order : {Order{}, Order{Order::Kind::kReverse, 0}, Order{Order::Kind::kShuffle, 5}}) {
    for (const unsigned threads : {1u, 2u, 3u, 16u}) {
      // The sink refuses on its first call, part-way through, or on the very last landblock. The
      // middle case needs a ring of at least 40 landblocks.
      for (const std::size_t refusal : {std::size_t{1}, std::size_t{40}, ring.size()}) {
        SCOPED_TRACE(testing::Message() << bake_order_name(order) << ", " << threads << " threads, refusal at "
                                        << refusal);
        BakeSettings settings;
        settings.threads = threads;
        settings.order = order;
        std::vector<std::uint16_t> seen;
        bake_in_order(*region, *p, *c, ring, settings, [&](BakedLandblock&& baked) {
          seen.push_back(baked.landblock);
          // Returns false once `refusal` landblocks have been recorded, so the refused landblock
          // is itself in `seen`. For example, with refusal 40 the sink returns false on its 40th
          // call.
          return seen.size() < refusal;
        });
        // Exactly the first `refusal` ids in ring order, with none beyond them, even when workers
        // have baked further ahead.
        EXPECT_EQ(seen, std::vector<std::uint16_t>(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(refusal)));
      }
    }
  }
}

}  // namespace
}  // namespace quillmoor::world_bake
