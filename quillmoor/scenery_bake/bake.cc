/*
 * Implements the scenery bake's public entry points as thin wrappers over the kernel functions,
 * together with the integer hashing that feeds them. Each plain entry point hands the kernel a
 * local NoProbe, and the two probe overloads pass the caller's StageDigests or RecordingProbe
 * through, so every path runs the same kernel::bake. vertex_noise and descriptor_noise build their
 * values from unsigned 32-bit products that wrap modulo 2^32, and hash_noise turns each such hash
 * into a double.
 */
#include "quillmoor/scenery_bake/bake.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

#include "quillmoor/scenery_bake/bake_kernel.h"
#include "quillmoor/scenery_bake/bake_trace.h"
#include "quillmoor/scenery_bake/stage_digest.h"

namespace quillmoor::scenery_bake {
using kernel::kNoiseScale;

bool on_road(const dat::CellLandblock& landblock, float px, float py) {
  NoProbe none;
  return kernel::on_road(landblock, px, py, none);
}

// The result grows linearly with h: 0 gives 0, and 0xFFFFFFFF gives the largest value, 0xFFFFFFFF
// * kNoiseScale.
double hash_noise(std::uint32_t h) { return static_cast<double>(h) * kNoiseScale; }

VertexNoise vertex_noise(std::uint32_t gx, std::uint32_t gy) {
  VertexNoise v{};
  // Every term is unsigned 32-bit, so products and sums wrap. For example, gx = 1 and gy = 0 drop
  // the first product and leave 0xBDE41C43 + 0x7F8CDA01 = 0x13D70F644, which wraps to hs =
  // 0x3D70F644.
  v.hs = (gx * 0x2A7F2B89u + 0x6C1AC587u) * gy + gx * 0xBDE41C43u + 0x7F8CDA01u;
  v.hb = gx * 0xBDE41C43u + gy * 0x6C1AC587u;
  v.nf = hash_noise(v.hb + gx * gy * 0x12A1D1D7u + 0xF4D7C05Fu);
  v.m = gx * gy * 0xAEEE4011u + 0x8F76D049u;
  v.nq = hash_noise(gy * 0x6C1AC587u + gx * (gy * 0x9084269Bu + 0xBDE41C43u) + 0xE8031203u);
  return v;
}

double descriptor_noise(const VertexNoise& vertex, std::uint32_t j, std::uint32_t salt) {
  // Each salt gives one descriptor its own multiplier j + salt over the same vertex.m and
  // vertex.hb. This keeps its displacement, rotation and scale noises apart, and j + salt wraps
  // like the rest.
  return hash_noise((j + salt) * vertex.m + vertex.hb);
}

FootprintRect placement_box(const std::vector<common::Vector3>& points, float a, float scale, float px, float py) {
  NoProbe none;
  return kernel::placement_box(points, a, scale, px, py, none);
}

bool rects_overlap(const FootprintRect& box, const FootprintRect& rect) {
  // Worked case: box.max_x = 5 and rect.min_x = 5 do not compare as greater, so the pair overlaps.
  // A NaN field makes its comparisons false, so such a pair also counts as overlapping.
  return !(rect.min_x > box.max_x || box.min_x > rect.max_x || rect.min_y > box.max_y || box.min_y > rect.max_y);
}

std::vector<SceneryPlacement> bake_landblock_impl(const dat::Region& region, const dat::CellLandblock& landblock,
                                                  std::uint32_t base, const SceneLookup& scene_lookup,
                                                  const MeshLookup& mesh_lookup,
                                                  std::span<const FootprintRect> footprints, bool bilinear_with_slope) {
  std::vector<SceneryPlacement> placements;
  std::vector<FootprintRect> boxes;
  // Both vectors are local, so their memory is freed after each call. Reuse across landblocks
  // comes only from calling bake_landblock_into directly.
  bake_landblock_into(region, landblock, base, scene_lookup, mesh_lookup, footprints, bilinear_with_slope, placements,
                      boxes);
  return placements;
}

void bake_landblock_into(const dat::Region& region, const dat::CellLandblock& landblock, std::uint32_t base,
                         const SceneLookup& scene_lookup, const MeshLookup& mesh_lookup,
                         std::span<const FootprintRect> footprints, bool bilinear_with_slope,
                         std::vector<SceneryPlacement>& placements, std::vector<FootprintRect>& boxes) {
  NoProbe none;
  kernel::bake(region, landblock, base, scene_lookup, mesh_lookup, footprints, bilinear_with_slope, placements, boxes,
               none);
}

void bake_landblock_into(const dat::Region& region, const dat::CellLandblock& landblock, std::uint32_t base,
                         const SceneLookup& scene_lookup, const MeshLookup& mesh_lookup,
                         std::span<const FootprintRect> footprints, bool bilinear_with_slope,
                         std::vector<SceneryPlacement>& placements, std::vector<FootprintRect>& boxes,
                         StageDigests& probe) {
  kernel::bake(region, landblock, base, scene_lookup, mesh_lookup, footprints, bilinear_with_slope, placements, boxes,
               probe);
}

void bake_landblock_into(const dat::Region& region, const dat::CellLandblock& landblock, std::uint32_t base,
                         const SceneLookup& scene_lookup, const MeshLookup& mesh_lookup,
                         std::span<const FootprintRect> footprints, bool bilinear_with_slope,
                         std::vector<SceneryPlacement>& placements, std::vector<FootprintRect>& boxes,
                         RecordingProbe& probe) {
  kernel::bake(region, landblock, base, scene_lookup, mesh_lookup, footprints, bilinear_with_slope, placements, boxes,
               probe);
}

}  // namespace quillmoor::scenery_bake
