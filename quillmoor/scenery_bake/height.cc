/*
 * Builds a landblock's vertex height grid, and runs the kernel's samplers and split hash with a
 * local NoProbe, so callers get the bake's own arithmetic without recording any trace.
 */
#include "quillmoor/scenery_bake/height.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "quillmoor/scenery_bake/bake_kernel.h"

namespace quillmoor::scenery_bake {

HeightGrid vertex_heights(const dat::Region& region, const dat::CellLandblock& landblock) {
  HeightGrid grid{};
  const std::vector<float>& table = region.land_parameters.land_height_table;
  // The clamp below uses table.size() - 1, which would wrap on an empty table, so an empty table
  // returns the all-zero grid first.
  if (table.empty()) return grid;
  const std::size_t count = std::min(landblock.height.size(), grid.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t code = landblock.height[i];
    // With table {7, 8, 9}, code 200 reads table[2] = 9.
    grid[i] = table[std::min(code, table.size() - 1)];
  }
  return grid;
}

float bilinear_height_from_grid(const HeightGrid& grid, float x, float y) {
  NoProbe none;
  return kernel::bilinear_height(grid, x, y, none);
}

std::uint32_t cell_split_hash(std::uint32_t gx, std::uint32_t gy) { return kernel::split_hash(gx, gy); }

float triangle_plane_height_from_grid(const HeightGrid& grid, std::uint16_t landblock_id, float x, float y) {
  NoProbe none;
  return kernel::triangle_plane_height(grid, landblock_id, x, y, none);
}

float slope_at(const HeightGrid& grid, float x, float y) {
  NoProbe none;
  return kernel::slope(grid, x, y, none);
}

}  // namespace quillmoor::scenery_bake
