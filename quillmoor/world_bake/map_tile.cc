/*
 * Condenses one baked landblock into what the map draws: per-cell mean heights and road bits from
 * the terrain, plus copies of the footprints and of each placement as a mark.
 */
#include "quillmoor/world_bake/map_tile.h"

#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/scenery_bake/height.h"

namespace quillmoor::world_bake {

MapTile make_tile(const dat::Region& region, const LandblockBake& baked) {
  MapTile tile;
  tile.landblock = baked.landblock;
  // Without terrain the tile keeps only its landblock number: no heights, roads, footprints or
  // marks.
  if (!baked.terrain) return tile;
  tile.has_terrain = true;
  const scenery_bake::HeightGrid grid = scenery_bake::vertex_heights(region, *baked.terrain);
  for (std::size_t cx = 0; cx < 8; ++cx) {
    for (std::size_t cy = 0; cy < 8; ++cy) {
      // The grid is 9 vertices per row, so cell (2, 3) averages grid[21], grid[30], grid[22] and
      // grid[31], goes to cell_height[19], and has its centre tested at (60, 84).
      const float sum =
          grid[cx * 9 + cy] + grid[(cx + 1) * 9 + cy] + grid[cx * 9 + cy + 1] + grid[(cx + 1) * 9 + cy + 1];
      tile.cell_height[cx * 8 + cy] = sum / 4.0f;
      // The cell's centre, tested as the bake tests a candidate.
      const float x = 24.0f * static_cast<float>(cx) + 12.0f, y = 24.0f * static_cast<float>(cy) + 12.0f;
      if (scenery_bake::on_road(*baked.terrain, x, y)) {
        tile.road_cells |= std::uint64_t{1} << (cx * 8 + cy);
      }
    }
  }
  tile.footprints = baked.footprints;
  tile.marks.reserve(baked.placements.size());
  for (const auto& p : baked.placements) tile.marks.push_back(MapMark{p.x, p.y, p.obj_id});
  return tile;
}

}  // namespace quillmoor::world_bake
