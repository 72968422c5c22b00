/*
 * Tests the landblock bake from footprint geometry up to whole runs. building_footprint is checked
 * for an unturned mesh, a quarter turn and points holding NaN. RingBakeTest writes portal and cell
 * fixtures into a temporary directory, opens them as archives and runs bake_ring_to_lines over the
 * example region. Its cases cover input order, terrain that is missing or does not parse, the
 * terrain status that bake_one_landblock and load_terrain report, and whether a building's
 * footprint keeps the example placement off.
 */
#include "quillmoor/world_bake/landblock_bake.h"

#include <gtest/gtest.h>

#include <cmath>

#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/temp_dir.h"

namespace quillmoor::world_bake {
namespace {

using test_support::ArchiveFixture;
using test_support::kExampleLandblock;
using test_support::kExampleLine;

// With the identity rotation the rectangle is the mesh's x and y range moved by the origin: x
// -2..3 plus 100 gives 98..103, y -1..4 plus 50 gives 49..54. The z values 9 and -3 and origin z 7
// play no part.
TEST(BuildingFootprintTest, UnturnedBuildingIsItsMeshShifted) {
  dat::Frame frame{{100.0f, 50.0f, 7.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
  const LocalMesh mesh = {{-2.0f, -1.0f, 0.0f}, {3.0f, 4.0f, 9.0f}, {0.5f, 0.5f, -3.0f}};
  const auto r = building_footprint(frame, mesh);
  EXPECT_EQ(r.min_x, 98.0f);
  EXPECT_EQ(r.min_y, 49.0f);
  EXPECT_EQ(r.max_x, 103.0f);
  EXPECT_EQ(r.max_y, 54.0f);
}

TEST(BuildingFootprintTest, QuarterTurnMapsXOntoY) {
  const float c = std::cos(0.7853982f), s = std::sin(0.7853982f);  // 45 degrees: a 90 degree heading
  // The half angle of 45 degrees sits in the first and last rotation parts, which gives a 90
  // degree heading, so the single point (1, 0) lands on (0, 1). One point makes the minimum and
  // maximum equal.
  dat::Frame frame{{0.0f, 0.0f, 0.0f}, {c, 0.0f, 0.0f, s}};
  const auto r = building_footprint(frame, {{1.0f, 0.0f, 0.0f}});
  EXPECT_NEAR(r.min_x, 0.0f, 1e-6f);
  EXPECT_NEAR(r.min_y, 1.0f, 1e-6f);
  EXPECT_EQ(r.min_x, r.max_x);
  EXPECT_EQ(r.min_y, r.max_y);
}

TEST(BuildingFootprintTest, NanPointsNeverEnterTheRectangle) {
  dat::Frame frame{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
  // A NaN coordinate spreads to both turned coordinates; z is not used.
  const auto r = building_footprint(frame, {{NAN, 5.0f, 0.0f}, {1.0f, 2.0f, NAN}});
  EXPECT_EQ(r.min_x, 1.0f);
  EXPECT_EQ(r.max_x, 1.0f);
  EXPECT_EQ(r.min_y, 2.0f);
  EXPECT_EQ(r.max_y, 2.0f);
}

class RingBakeTest : public ::testing::Test {
 protected:
  // Each call writes both fixtures again over the same file names, so a later case in one test
  // sees only its own archives.
  RunResult bake(const ArchiveFixture& portal, const ArchiveFixture& cell, std::vector<std::uint16_t> ids) {
    portal.write(dir_ / "portal.dat");
    cell.write(dir_ / "cell.dat");
    auto p = dat::DatDatabase::open(dir_ / "portal.dat");
    auto c = dat::DatDatabase::open(dir_ / "cell.dat");
    EXPECT_TRUE(p.ok() && c.ok());
    return bake_ring_to_lines(test_support::example_region(), *p, *c, ids);
  }

  test_support::TempDir dir_{"ring-bake"};
};

TEST_F(RingBakeTest, KeepsInputOrderAndAbsorbsBadTerrain) {
  ArchiveFixture cell = test_support::example_cell();
  auto truncated = authoring::write_cell_landblock(test_support::example_terrain(0xA9B5));
  // Cutting the encoded terrain to 250 bytes keeps the file in the archive but stops it parsing.
  // This makes 0xA9B5 unreadable rather than missing, while 0x0101 has no terrain file at all.
  truncated.resize(250);
  cell.files[dat::terrain_file_id(0xA9B5)] = truncated;

  const RunResult run = bake(test_support::example_portal(), cell, {0xA9B5, 0x0101, kExampleLandblock});
  ASSERT_EQ(run.size(), 3u);
  EXPECT_EQ(run[0], (LandblockLines{0xA9B5, {}}));                         // terrain does not parse
  EXPECT_EQ(run[1], (LandblockLines{0x0101, {}}));                         // no terrain at all
  EXPECT_EQ(run[2], (LandblockLines{kExampleLandblock, {kExampleLine}}));  // no info: no footprints
}

TEST_F(RingBakeTest, TerrainStatusTellsMissingFromUnreadable) {
  ArchiveFixture cell = test_support::example_cell();
  auto truncated = authoring::write_cell_landblock(test_support::example_terrain(0xA9B5));
  truncated.resize(250);
  cell.files[dat::terrain_file_id(0xA9B5)] = truncated;
  test_support::example_portal().write(dir_ / "portal.dat");
  cell.write(dir_ / "cell.dat");
  auto p = dat::DatDatabase::open(dir_ / "portal.dat");
  auto c = dat::DatDatabase::open(dir_ / "cell.dat");
  ASSERT_TRUE(p.ok() && c.ok());
  SceneCache scenes;
  MeshCache meshes;
  const struct {
    std::uint16_t landblock;
    TerrainStatus status;
  } cases[] = {{kExampleLandblock, TerrainStatus::kPresent},
               {0x0101, TerrainStatus::kMissing},
               {0xA9B5, TerrainStatus::kUnreadable}};
  // The scene and mesh caches are shared across the three cases, as one worker's would be.
  // load_terrain must give the same status the bake records.
  for (const auto& k : cases) {
    const LandblockBake baked =
        bake_one_landblock(test_support::example_region(), *p, *c, scenes, meshes, k.landblock, false);
    EXPECT_EQ(baked.terrain_status, k.status) << k.landblock;
    EXPECT_EQ(baked.terrain.has_value(), k.status == TerrainStatus::kPresent) << k.landblock;
    EXPECT_EQ(load_terrain(*c, k.landblock).status, k.status) << k.landblock;
  }
}

TEST_F(RingBakeTest, BuildingsKeepSceneryOff) {
  struct Case {
    const char* name;
    std::uint32_t model;
    bool info_parses;
    bool placed;
  };
  // The mesh at kPointGfx + 1 spans -5..5. The building at (110, 82) therefore covers x 105..115
  // and y 77..87, which holds the placement. Model 0x0100DEAD has no file in the portal, so it
  // yields no footprint. Info that does not parse gives no buildings, so in both of these cases
  // the placement stays.
  const Case cases[] = {
      {"building over the spot", test_support::kPointGfx + 1, true, false},
      {"building without a mesh", 0x0100DEAD, true, true},
      {"info that does not parse", test_support::kPointGfx + 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveFixture portal = test_support::example_portal();
    // A 10 x 10 block around the example placement (110.87, 82.00).
    portal.files[test_support::kPointGfx + 1] =
        test_support::gfx_with_points(test_support::kPointGfx + 1, {{-5.0f, -5.0f, 0.0f}, {5.0f, 5.0f, 0.0f}});
    ArchiveFixture cell = test_support::example_cell();
    dat::LandblockInfo info;
    dat::BuildInfo building;
    building.model_id = c.model;
    building.frame = {{110.0f, 82.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
    info.buildings.push_back(building);
    auto bytes = authoring::write_landblock_info(info);
    // Dropping the last byte leaves the info one byte short, so it fails to parse.
    if (!c.info_parses) bytes.resize(bytes.size() - 1);
    cell.files[dat::info_file_id(kExampleLandblock)] = bytes;

    const RunResult run = bake(portal, cell, {kExampleLandblock});
    ASSERT_EQ(run.size(), 1u);
    EXPECT_EQ(run[0].lines.size(), c.placed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quillmoor::world_bake
