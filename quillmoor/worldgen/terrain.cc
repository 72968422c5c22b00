/*
 * Builds the terrain purely from the seed and global vertex coordinates. world_hash gives
 * per-point randomness, unit turns it into [0, 1), and noise interpolates those lattice values
 * smoothly. height_code sums three noise layers and lowers the land near the winding periodic
 * roads that road_distance measures. terrain_kind picks a type from road, height, moisture and
 * woods, and terrain_word packs road, kind and scene index into one 16-bit word.
 */
#include "quillmoor/worldgen/terrain.h"

#include <algorithm>
#include <cmath>

#include "quillmoor/common/seeded_hash_map.h"

namespace quillmoor::worldgen {

// Each argument goes through its own mixing round. b and c are multiplied by different odd
// constants first, which is a bijection modulo 2^64, so swapping b and c gives a different hash.
std::uint64_t world_hash(std::uint64_t seed, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t h = common::mix64(seed ^ 0x5175696C6C6D6F72ull);
  h = common::mix64(h ^ a);
  h = common::mix64(h ^ (b * 0x9E3779B97F4A7C15ull));
  return common::mix64(h ^ (c * 0xC2B2AE3D27D4EB4Full));
}

// The top 53 bits fill a double's mantissa and the factor 2^-53 scales them, so the result is at
// least 0 and always below 1.
double unit(std::uint64_t hash) { return static_cast<double>(hash >> 11) * 0x1.0p-53; }

namespace {

// Smoothstep: 0 at 0, 1 at 1, with zero slope at both ends, so interpolated noise has no creases
// at lattice lines.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }

// Distance from `v` to the nearest multiple of `period` shifted by `offset`.
double periodic_distance(double v, double period, double offset) {
  // fmod keeps the sign of v - offset, so negative remainders are shifted up. For example, v = 10,
  // period 256, offset 160 gives r = -150, then m = 106, and the distance is min(106, 150) = 106.
  const double r = std::fmod(v - offset, period);
  const double m = r < 0 ? r + period : r;
  return std::min(m, period - m);
}

}  // namespace

// floor rather than truncation, so negative coordinates use the lattice point below them; the
// casts to unsigned wrap, but distinct points still hash apart.
double TerrainModel::noise(double x, double y, std::uint64_t layer) const {
  const double fx = std::floor(x), fy = std::floor(y);
  const auto ix = static_cast<std::int64_t>(fx), iy = static_cast<std::int64_t>(fy);
  const double tx = smooth(x - fx), ty = smooth(y - fy);
  const auto at = [&](std::int64_t i, std::int64_t j) {
    return unit(world_hash(seed_, layer, static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j)));
  };
  // Interpolates along x on rows iy and iy + 1, then blends the two rows along y.
  const double a = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * tx;
  const double b = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * tx;
  return a + (b - a) * ty;
}

std::uint8_t TerrainModel::height_code(int gx, int gy) const {
  const double x = gx, y = gy;
  // Each noise term lies in [0, 1), so h lies in [30, 240) before road grading.
  double h = 30.0 + 150.0 * noise(x / 48.0, y / 48.0, 1) + 50.0 * noise(x / 13.0, y / 13.0, 2) +
             10.0 * noise(x / 4.0, y / 4.0, 3);
  // Roads are graded: the land flattens towards them.
  const double d = road_distance(gx, gy);
  // The factor is 0.85 on the centre line, 0.95 at d = 2 and reaches 1.0 at d = 3, so grading
  // joins the ungraded land without a step.
  if (d < 3.0) h = h * (0.85 + 0.05 * d);
  // lround returns long, hence the long bounds; the clamp keeps the code in 0..255.
  return static_cast<std::uint8_t>(std::clamp(std::lround(h), 0L, 255L));
}

double TerrainModel::road_distance(int gx, int gy) const {
  const double x = gx, y = gy;
  // An east-west and a north-south road every 256 vertices, each winding
  // gently, and a diagonal road every 512.
  const double east_west = periodic_distance(y + 4.0 * std::sin(x / 19.0), 256.0, 160.0);
  const double north_south = periodic_distance(x + 3.0 * std::sin(y / 23.0), 256.0, 70.0);
  // The road runs along x - y, so the distance measured in that coordinate is divided by sqrt(2)
  // to make it perpendicular.
  const double diagonal = periodic_distance((x - y) + 5.0 * std::sin((x + y) / 31.0), 512.0, 40.0) / std::sqrt(2.0);
  return std::min({east_west, north_south, diagonal});
}

std::uint16_t TerrainModel::road_bits(int gx, int gy) const {
  const double d = road_distance(gx, gy);
  if (d >= 0.75) return 0;
  // Wider stretches carry other road bits; every nonzero value is road.
  return static_cast<std::uint16_t>(
      1 + world_hash(seed_, 7, static_cast<std::uint64_t>(gx) / 8, static_cast<std::uint64_t>(gy) / 8) % 3);
}

std::uint16_t TerrainModel::terrain_kind(int gx, int gy) const {
  // Road wins over every other rule, matching road_bits so a road vertex is always kRoad.
  if (road_bits(gx, gy) != 0) return kRoad;
  const int h = height_code(gx, gy);
  const double x = gx, y = gy;
  const double moisture = noise(x / 29.0, y / 29.0, 11);
  const double woods = noise(x / 17.0, y / 17.0, 12);
  // Each of the three rare kinds has about a 1 in 97 chance per vertex, checked before height and
  // moisture.
  const std::uint64_t rare = world_hash(seed_, 13, static_cast<std::uint64_t>(gx), static_cast<std::uint64_t>(gy)) % 97;
  if (rare == 0) return kAsh;
  if (rare == 1) return kDune;
  if (rare == 2) return kNameless;
  // Order matters: scree beats marsh, and marsh beats forest.
  if (h > 185) return kScree;
  if (h < 95 && moisture > 0.55) return kMarsh;
  if (woods > 0.58) return kForest;
  if (woods > 0.52) return kGlade;
  if (moisture < 0.3) return kHeath;
  return kMeadow;
}

std::uint16_t TerrainModel::terrain_word(int gx, int gy, std::span<const unsigned> scene_types_per_kind) const {
  const std::uint16_t road = road_bits(gx, gy);
  const std::uint16_t kind = terrain_kind(gx, gy);
  const unsigned scene_type_count = kind < scene_types_per_kind.size() ? scene_types_per_kind[kind] : 0;
  const std::uint64_t pick = world_hash(seed_, 17, static_cast<std::uint64_t>(gx), static_cast<std::uint64_t>(gy));
  // Now and then a scene index beyond the type's list, which selects nothing.
  const unsigned scene_index =
      pick % 211 == 0 ? 31u : static_cast<unsigned>(scene_type_count == 0 ? 0 : pick % scene_type_count);
  // Bits 7-10 are unused by the bake; the world fills them anyway.
  const auto unused = static_cast<std::uint16_t>((pick >> 20) & 0xF);
  // Layout: bits 0-1 road, 2-6 kind, 7-10 filler, 11-15 scene index. For example, kForest with
  // scene 2 and no road or filler gives 1 << 2 | 2 << 11 = 0x1004.
  return static_cast<std::uint16_t>(unsigned{road} | unsigned{kind} << 2 | unsigned{unused} << 7 | scene_index << 11);
}

}  // namespace quillmoor::worldgen
