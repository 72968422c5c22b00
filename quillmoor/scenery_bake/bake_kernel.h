// The bake and its height samplers as templates on a probe (probe.h): the
// one text of the arithmetic, instantiated for NoProbe (the bake that runs
// without one) and for the probes of the tools. Only bake.cc and height.cc
// include this file; everything else uses bake.h and height.h.
//
// Every operation is single or double precision as written, in the written
// order; the probe's calls only look at values already computed.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/scenery_bake/float_to_int.h"
#include "quillmoor/scenery_bake/height.h"
#include "quillmoor/scenery_bake/probe.h"

// x87 arithmetic keeps excess precision and changes the placements; the
// build passes -msse2 -mfpmath=sse on 32-bit x86 (cmake/Quillmoor.cmake).
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "32-bit x86 without SSE2 math: build with -msse2 -mfpmath=sse"
#endif

namespace quillmoor::scenery_bake::kernel {

// 24 units per cell and 8 cells per side give kLandblockSize, 192. Positions are divided by it to
// get cell or vertex units.
inline constexpr float kCellSize = 24.0f;
inline constexpr float kLandblockSize = 192.0f;
// The double nearest to 2.3283064e-10, a little below 2^-32, so that the
// noise never reaches 1.
inline constexpr double kNoiseScale = std::bit_cast<double>(std::uint64_t{0x3DEFFFFFF79322D5});
// Degrees to radians as the float nearest to 0.0174533, widened; slightly
// above pi/180.
inline constexpr double kDegreesToRadians = static_cast<double>(std::bit_cast<float>(std::uint32_t{0x3C8EFA39}));
// Terrain word index of the road test. The row length is 8 although the
// grid has 9 vertices per column: a position in cell (1, 0) tests word 8.
// Kept as it is, since placements depend on it.
inline constexpr std::int64_t kRoadRowLength = 8;

// The math library's functions, each call shown to the probe.
template <class Probe>
float floor_of(float x, Probe& probe) {
  // The probe only observes the argument and the result, so the value returned is the plain floor.
  const float r = std::floor(x);
  probe.math(MathFunction::kFloorf, x, r);
  return r;
}

// The diagonal choice of a cell (height.h, cell_split_hash).
inline std::uint32_t split_hash(std::uint32_t gx, std::uint32_t gy) {
  // Unsigned arithmetic wraps modulo 2^32. triangle_plane_height reads only the top bit of the
  // result.
  const std::uint32_t first = gx * 0x0CCAC033u + 0x6C1AC587u;
  return first * gy + gx * 0xBDE41C43u + 0xAE6470DBu;
}

// The grid is row-major by vx with 9 heights per row, so vertex (4, 4) is entry 40. Callers keep
// both indices in 0..8.
inline float at(const HeightGrid& grid, int vx, int vy) { return grid[static_cast<std::size_t>(vx * 9 + vy)]; }

// Vertex index of a coordinate already clamped to [0, 8] vertex units
// (or NaN, which lands on vertex 0).
template <class Probe>
int vertex_index(float f, Probe& probe) {
  // The saturating conversion keeps huge and infinite values from overflowing before the clamp.
  return std::clamp(saturating_to_i32(floor_of(f, probe)), 0, 8);
}

template <class Probe>
float bilinear_height(const HeightGrid& grid, float x, float y, Probe& probe) {
  // Example: x = 100 gives fx = 4.1667, ix = 4 and tx = 0.1667, so the height is weighted 5/6
  // toward column 4.
  float fx = x / kCellSize;
  float fy = y / kCellSize;
  // NaN passes through both comparisons unchanged.
  if (fx < 0.0f) fx = 0.0f;
  if (fx > 8.0f) fx = 8.0f;
  if (fy < 0.0f) fy = 0.0f;
  if (fy > 8.0f) fy = 8.0f;
  const int ix = vertex_index(fx, probe);
  const int iy = vertex_index(fy, probe);
  const int x0 = ix;
  // At the far edge ix = 8 gives x0 = x1 = 8 and tx = 0. Both corner columns are the last one and
  // nothing is read past the grid.
  const int x1 = std::min(ix, 7) + 1;  // 8 at the far edge, like x0
  const int y0 = iy;
  const int y1 = std::min(iy, 7) + 1;
  const float tx = fx - static_cast<float>(x0);
  const float ty = fy - static_cast<float>(y0);
  const float h00 = at(grid, x0, y0);
  const float h10 = at(grid, x1, y0);
  const float h01 = at(grid, x0, y1);
  const float h11 = at(grid, x1, y1);
  const float one_tx = 1.0f - tx;
  const float one_ty = 1.0f - ty;
  // Each corner's weight is applied as two separate products, and the four terms are summed left
  // to right. Regrouping would round differently and move the baked heights.
  const float h00w = h00 * one_tx;
  const float a = h00w * one_ty;
  const float h10w = h10 * tx;
  const float b = h10w * one_ty;
  const float h01w = h01 * one_tx;
  const float c = h01w * ty;
  const float h11w = h11 * tx;
  const float d = h11w * ty;
  const float ab = a + b;
  const float abc = ab + c;
  return abc + d;
}

template <class Probe>
float triangle_plane_height(const HeightGrid& grid, std::uint16_t landblock_id, float x, float y, Probe& probe) {
  // The cell is clamped to 0..7, so the +1 corners stay inside the grid. A position beyond the
  // landblock extrapolates the plane of an edge cell.
  const int cx = std::clamp(saturating_to_i32(floor_of(x / kCellSize, probe)), 0, 7);
  const int cy = std::clamp(saturating_to_i32(floor_of(y / kCellSize, probe)), 0, 7);
  const int ix0 = 24 * cx;
  const int ix1 = ix0 + 24;
  const int iy0 = 24 * cy;
  const int iy1 = iy0 + 24;
  const float X0 = static_cast<float>(ix0);
  const float X1 = static_cast<float>(ix1);
  const float Y0 = static_cast<float>(iy0);
  const float Y1 = static_cast<float>(iy1);
  const float h00 = at(grid, cx, cy);
  const float h10 = at(grid, cx + 1, cy);
  const float h01 = at(grid, cx, cy + 1);
  const float h11 = at(grid, cx + 1, cy + 1);

  // Global vertex coordinates of the cell's low corner. For landblock 0xA9B4 and cell (4, 4): gx =
  // 8 * 169 + 4 = 1356 and gy = 8 * 180 + 4 = 1444.
  const std::uint32_t gx = 8u * (std::uint32_t{landblock_id} >> 8) + static_cast<std::uint32_t>(cx);
  const std::uint32_t gy = 8u * (std::uint32_t{landblock_id} & 0xFFu) + static_cast<std::uint32_t>(cy);
  // The hash's top bit picks which diagonal splits the cell, and with it which corners each
  // triangle uses.
  const bool first_split = (split_hash(gx, gy) & 0x80000000u) == 0;

  // Barycentric test for the first triangle of the split.
  const float e = first_split ? X0 : X1;
  const float f = first_split ? 0.0f : 24.0f;
  // -576 is -(24 * 24) and scales the barycentric sums into cell fractions.
  const float inv = 1.0f / -576.0f;
  const float x24 = 24.0f * x;
  const float x0y1 = static_cast<float>(ix0 * iy1);
  const float x1y1 = static_cast<float>(ix1 * iy1);
  const float eY0 = e * Y0;
  const float yf = y * f;
  const float s_inner = x0y1 - eY0;
  const float s_rest = s_inner - x24;
  const float s_sum = yf + s_rest;
  const float s = s_sum * inv;
  const float t_dx = X1 - e;
  const float t_a = t_dx * y;
  const float t_inner = eY0 - x1y1;
  const float t_b = x24 + t_inner;
  const float t_sum = t_a + t_b;
  const float t = inv * t_sum;
  const float one_s = 1.0f - s;
  // A NaN s or t makes every comparison false, so a NaN position counts as inside the first
  // triangle.
  const bool in_t1 = !(s < 0.0f || t < 0.0f || t > one_s);

  // Plane of the first triangle, with normal (nx, ny, -576) built from the height steps along its
  // two edges out of h00. The plane equation is solved for the height at (x, y).
  if (in_t1) {
    const float e0 = first_split ? h01 : h11;
    const float dh10 = h10 - h00;
    const float nx = 24.0f * dh10;
    const float de0 = e0 - h00;
    const float ny_a = 24.0f * de0;
    const float ny_b = f * dh10;
    const float ny = ny_a - ny_b;
    const float c = -576.0f;
    const float hc = h00 * c;
    const float xn = X0 * nx;
    const float yn = Y0 * ny;
    const float corner = xn + yn;
    const float sum = hc + corner;
    const float px = x * nx;
    const float less_x = sum - px;
    const float py = y * ny;
    const float less_y = less_x - py;
    return less_y / c;
  }

  // Second triangle, through its pivot corner P.
  float Xp, Yp, hp, g, k, m, u, w;
  if (first_split) {
    Xp = X1;
    Yp = Y0;
    hp = h10;
    g = X0 - X1;
    k = Y1 - Y0;
    m = Y1 - Y0;
    u = h01 - h10;
    w = h11 - h10;
  } else {
    Xp = X0;
    Yp = Y1;
    hp = h01;
    g = X1 - X0;
    k = Y1 - Y1;
    m = Y0 - Y1;
    u = h11 - h01;
    w = h00 - h01;
  }
  const float z0 = Xp - Xp;
  const float wk = w * k;
  const float um = u * m;
  const float a = wk - um;
  const float z0u = z0 * u;
  const float gw = g * w;
  const float b = z0u - gw;
  const float mg = m * g;
  const float z0k = z0 * k;
  const float c = mg - z0k;
  const float hc = hp * c;
  const float yb = Yp * b;
  const float xa = Xp * a;
  const float corner = yb + xa;
  const float sum = hc + corner;
  const float pa = x * a;
  const float less_x = sum - pa;
  const float pb = y * b;
  const float less_y = less_x - pb;
  return less_y / c;
}

template <class Probe>
float slope(const HeightGrid& grid, float x, float y, Probe& probe) {
  // fmax drops a NaN operand, so NaN coordinates use the first cell.
  const float fx = std::fmax(x / kCellSize, 0.0f);
  const float fy = std::fmax(y / kCellSize, 0.0f);
  // Beyond 8 vertex units the index is fixed at 8, which also covers infinity. Below that the
  // floor is taken, and the earlier fmax keeps it at 0 or more.
  const int ix = fx > 8.0f ? 8 : saturating_to_i32(floor_of(fx, probe));
  const int iy = fy > 8.0f ? 8 : saturating_to_i32(floor_of(fy, probe));
  // At the last row or column x0 = x1, so that direction's differences use a single column and the
  // gradient there comes from one edge pair.
  const int x0 = std::min(ix, 8);
  const int x1 = std::min(ix, 7) + 1;
  const int y0 = std::min(iy, 8);
  const int y1 = std::min(iy, 7) + 1;
  const float h00 = at(grid, x0, y0);
  const float h10 = at(grid, x1, y0);
  const float h01 = at(grid, x0, y1);
  const float h11 = at(grid, x1, y1);
  // Each gradient averages the height change along the cell's two parallel edges and divides by
  // the cell size. The result is the slope angle in radians, atan of the gradient's length, so it
  // lies in [0, pi/2) for finite heights.
  const float dy_a = h11 - h10;
  const float dy_b = h01 - h00;
  const float dy_sum = dy_a + dy_b;
  const float dy_half = dy_sum * 0.5f;
  const float dy = dy_half / kCellSize;
  const float dx_a = h11 - h01;
  const float dx_b = h10 - h00;
  const float dx_sum = dx_a + dx_b;
  const float dx_half = dx_sum * 0.5f;
  const float dx = dx_half / kCellSize;
  const float dxx = dx * dx;
  const float dyy = dy * dy;
  const float sq = dxx + dyy;
  const float root = std::sqrt(sq);
  probe.math(MathFunction::kSqrtf, sq, root);
  const float angle = std::atan(root);
  probe.math(MathFunction::kAtanf, root, angle);
  return angle;
}

template <class Probe>
bool on_road(const dat::CellLandblock& landblock, float px, float py, Probe& probe) {
  // int64 keeps cx * 8 + cy from overflowing on saturated values. Example: (30, 5) gives cx = 1,
  // cy = 0 and word 8. A negative index, or one past the terrain words, means no road.
  const std::int64_t cx = saturating_to_i32(floor_of(px / kCellSize, probe));
  const std::int64_t cy = saturating_to_i32(floor_of(py / kCellSize, probe));
  const std::int64_t r = cx * kRoadRowLength + cy;
  if (r < 0 || r >= static_cast<std::int64_t>(landblock.terrain.size())) return false;
  return dat::terrain_road(landblock.terrain[static_cast<std::size_t>(r)]) != 0;
}

template <class Probe>
FootprintRect placement_box(const std::vector<common::Vector3>& points, float a, float scale, float px, float py,
                            Probe& probe) {
  const float inf = std::numeric_limits<float>::infinity();
  // The box starts inverted, so an empty point list leaves it at (inf, inf, -inf, -inf). A NaN
  // point fails every comparison and never widens it.
  FootprintRect box{inf, inf, -inf, -inf};
  const float sa = std::sin(a);
  const float ca = std::cos(a);
  probe.math(MathFunction::kSinf, a, sa);
  probe.math(MathFunction::kCosf, a, ca);
  for (const common::Vector3& p : points) {
    // Each point is scaled, turned counterclockwise by a about the object origin, then moved to
    // (px, py). Only x and y are used; z is ignored.
    const float su = p.x * scale;
    const float sv = p.y * scale;
    const float ca_su = ca * su;
    const float sa_sv = sa * sv;
    const float rx = ca_su - sa_sv;
    const float wx = rx + px;
    const float sa_su = sa * su;
    const float ca_sv = ca * sv;
    const float ry = sa_su + ca_sv;
    const float wy = ry + py;
    if (wx < box.min_x) box.min_x = wx;
    if (wy < box.min_y) box.min_y = wy;
    if (box.max_x < wx) box.max_x = wx;
    if (box.max_y < wy) box.max_y = wy;
  }
  return box;
}

// The scene ids of a vertex's terrain word, or nullptr with the reason when
// the word's terrain type, scene index or scene type is out of range or
// names no ids.
inline const std::vector<std::uint32_t>* scene_ids_for(const dat::Region& region, std::uint16_t word,
                                                       SceneOutcome& why) {
  // `why` is set before each check, so a null return carries the first step that failed. The
  // caller must already have checked that scene_desc is present.
  const std::vector<dat::TerrainType>& types = region.terrain_desc.terrain_types;
  const std::size_t t = dat::terrain_type(word);
  why = SceneOutcome::kTerrainType;
  if (t >= types.size()) return nullptr;
  const std::size_t s = dat::terrain_scene_index(word);
  const std::vector<std::uint32_t>& indices = types[t].scene_type_indices;
  why = SceneOutcome::kSceneIndex;
  if (s >= indices.size()) return nullptr;
  const std::size_t k = indices[s];
  const std::vector<dat::SceneType>& scene_types = region.scene_desc->scene_types;
  why = SceneOutcome::kSceneType;
  if (k >= scene_types.size()) return nullptr;
  const std::vector<std::uint32_t>& ids = scene_types[k].scene_ids;
  why = SceneOutcome::kNoSceneIds;
  if (ids.empty()) return nullptr;
  why = SceneOutcome::kChosen;
  return &ids;
}

template <class Probe>
void bake(const dat::Region& region, const dat::CellLandblock& landblock, std::uint32_t base,
          const SceneLookup& scene_lookup, const MeshLookup& mesh_lookup, std::span<const FootprintRect> footprints,
          bool bilinear_with_slope, std::vector<SceneryPlacement>& placements, std::vector<FootprintRect>& boxes,
          Probe& probe) {
  // Both output lists are cleared first, so buffers reused from another landblock never leak into
  // this result. A region without a scene section yields empty lists.
  placements.clear();
  boxes.clear();
  if (!region.scene_desc.has_value()) return;

  const HeightGrid heights = vertex_heights(region, landblock);
  probe.heights(heights);
  // Only the top 16 bits of base are read, as landblock x (high byte) and y (low byte). Its low 16
  // bits have no effect.
  const std::uint32_t lx = base >> 24;
  const std::uint32_t ly = (base >> 16) & 0xFFu;
  const auto landblock_id = static_cast<std::uint16_t>(base >> 16);

  // The loop runs over the terrain words actually present, not a fixed 81. Index i is vertex (i /
  // 9, i % 9).
  const std::size_t vertex_count = landblock.terrain.size();
  for (std::size_t i = 0; i < vertex_count; ++i) {
    const std::uint16_t word = landblock.terrain[i];
    const auto vx = static_cast<std::uint32_t>(i / 9);
    const auto vy = static_cast<std::uint32_t>(i % 9);
    const auto vertex = static_cast<std::uint32_t>(i);
    SceneOutcome why;
    const std::vector<std::uint32_t>* ids = scene_ids_for(region, word, why);
    if (ids == nullptr) {
      probe.scene(SceneEvent{vertex, word, why, 0.0, 0, nullptr});
      continue;
    }

    const std::uint32_t gx = 8u * lx + vx;
    const std::uint32_t gy = 8u * ly + vy;
    const VertexNoise noise = vertex_noise(gx, gy);

    // hash_noise lies in [0, 1), so pick lies in [0, count). Example: 3 ids and noise 0.5268483
    // give pick 1.58 and index 1. The idx reset guards the saturated edge.
    const double pick = static_cast<double>(ids->size()) * hash_noise(noise.hs);
    std::uint64_t idx = saturating_to_u64(pick);
    if (idx >= ids->size()) idx = 0;
    const std::uint32_t scene_id = (*ids)[static_cast<std::size_t>(idx)];

    const std::span<const dat::ObjectDesc> descriptors = scene_lookup(scene_id);
    // A missing scene and an empty one look alike here: the lookup returns an empty span and the
    // vertex is skipped.
    if (descriptors.empty()) {
      probe.scene(SceneEvent{vertex, word, SceneOutcome::kNoDescriptors, pick, scene_id, &noise});
      continue;
    }
    probe.scene(SceneEvent{vertex, word, SceneOutcome::kChosen, pick, scene_id, &noise});

    // Position of the vertex in landblock units; vertex (4, 4) stands at (96, 96).
    const float bx = kCellSize * static_cast<float>(vx);
    const float by = kCellSize * static_cast<float>(vy);

    for (std::size_t jj = 0; jj < descriptors.size(); ++jj) {
      const dat::ObjectDesc& d = descriptors[jj];
      const auto j = static_cast<std::uint32_t>(jj);

      // Compared in double, so a float frequency that rounds to just below nf is rejected.
      // Frequency 1 always passes because nf is below 1; 0, negatives and NaN never pass.
      if (!(static_cast<double>(d.frequency) > noise.nf)) continue;
      if (d.skip_flag != 0) continue;

      float x = d.frame.origin.x;
      float y = d.frame.origin.y;
      double noise_x = 0.0, noise_y = 0.0;
      // NaN and non-positive displacements fail the test and leave the origin. The shift is added
      // in double and rounded to float once.
      if (d.displace_x > 0.0f) {
        noise_x = descriptor_noise(noise, j, kSaltDisplaceX);
        const double shift = static_cast<double>(d.displace_x) * noise_x;
        x = static_cast<float>(static_cast<double>(x) + shift);
      }
      if (d.displace_y > 0.0f) {
        noise_y = descriptor_noise(noise, j, kSaltDisplaceY);
        const double shift = static_cast<double>(d.displace_y) * noise_y;
        y = static_cast<float>(static_cast<double>(y) + shift);
      }
      const float displaced_x = x, displaced_y = y;

      // Quarter turn about the vertex, the same for every descriptor.
      if (noise.nq >= 0.75) {
        const float ox = x;
        x = y;
        y = -ox;
      } else if (noise.nq >= 0.5) {
        x = -x;
        y = -y;
      } else if (noise.nq >= 0.25) {
        const float ox = x;
        x = -y;
        y = ox;
      }

      const float px = x + bx;
      const float py = y + by;
      const CandidateId id{vertex, j};
      // NaN passes this test and is carried on deterministically.
      const bool off = px < 0.0f || px > kLandblockSize || py < 0.0f || py > kLandblockSize;
      probe.candidate(CandidateEvent{id, &d, noise_x, noise_y, displaced_x, displaced_y, x, y, px, py, !off});
      if (off) continue;
      const bool road = on_road(landblock, px, py, probe);
      probe.road(id, road);
      if (road) continue;

      float z;
      // The slope range is inclusive, and a NaN limit makes its comparison false, so that limit
      // never rejects. Only slope mode filters; plane mode never does.
      if (bilinear_with_slope) {
        const float s = slope(heights, px, py, probe);
        if (d.min_slope > s || s > d.max_slope) {
          probe.height(HeightEvent{id, true, s, false, 0.0f});
          continue;
        }
        z = bilinear_height(heights, px, py, probe);
        probe.height(HeightEvent{id, true, s, true, z});
      } else {
        z = triangle_plane_height(heights, landblock_id, px, py, probe);
        probe.height(HeightEvent{id, false, 0.0f, true, z});
      }

      float a = 0.0f;
      double turn_noise = 0.0;
      // Written as a negated <= so a NaN max_rotation still takes the rotated path. The turn is
      // computed in double and converted with the widened-float degree factor.
      if (!(d.max_rotation <= 0.0f)) {
        turn_noise = descriptor_noise(noise, j, kSaltRotation);
        const double turn = static_cast<double>(d.max_rotation) * turn_noise;
        a = static_cast<float>(turn * kDegreesToRadians);
      }
      // A rotation about the vertical axis as a quaternion of the half angle. An angle of 0 gives
      // qw = 1 and qz = 0.
      const float half = a * 0.5f;
      const float qw = std::cos(half);
      const float qz = std::sin(half);
      probe.math(MathFunction::kCosf, half, qw);
      probe.math(MathFunction::kSinf, half, qz);
      probe.rotation(RotationEvent{id, d.max_rotation, turn_noise, a, qw, qz});

      float scale;
      double scale_noise = 0.0;
      // Equal limits skip the noise draw. Otherwise the scale is min * (max / min)^noise. Example:
      // 1 and 2 with noise 0.4194623 give 2^0.4194623 = 1.337429.
      if (d.min_scale == d.max_scale) {
        scale = d.max_scale;
      } else {
        const double ratio = static_cast<double>(d.max_scale) / static_cast<double>(d.min_scale);
        scale_noise = descriptor_noise(noise, j, kSaltScale);
        const double grown = std::pow(ratio, scale_noise);
        probe.math(MathFunction::kPow, ratio, scale_noise, grown);
        scale = static_cast<float>(grown * static_cast<double>(d.min_scale));
      }
      probe.scale(ScaleEvent{id, d.min_scale, d.max_scale, scale_noise, scale});

      // A descriptor whose object has no mesh is dropped. A mesh with no points still places, with
      // an empty box that overlaps nothing.
      const std::vector<common::Vector3>* points = mesh_lookup(d.obj_id);
      if (points == nullptr) {
        probe.overlap(OverlapEvent{id, d.obj_id, 0, FootprintRect{}, OverlapDecision::kNoMesh, 0});
        continue;
      }
      const FootprintRect box = kernel::placement_box(*points, a, scale, px, py, probe);

      // Fixed footprints are checked before earlier placements. The first overlap found, in list
      // order, decides and supplies the reported index.
      OverlapDecision decision = OverlapDecision::kPlaced;
      std::size_t index = 0;
      for (std::size_t k = 0; k < footprints.size(); ++k) {
        if (rects_overlap(box, footprints[k])) {
          decision = OverlapDecision::kFootprint;
          index = k;
          break;
        }
      }
      if (decision == OverlapDecision::kPlaced) {
        for (std::size_t k = 0; k < boxes.size(); ++k) {
          if (rects_overlap(box, boxes[k])) {
            decision = OverlapDecision::kEarlier;
            index = k;
            break;
          }
        }
      }
      probe.overlap(OverlapEvent{id, d.obj_id, points->size(), box, decision, index});
      if (decision != OverlapDecision::kPlaced) continue;

      // boxes and placements grow together, so earlier vertices and earlier descriptor positions
      // win later overlaps.
      boxes.push_back(box);
      // qx and qy are always 0. The source cell is the vertex (vx, vy), and the descriptor index
      // is its position in the scene's list.
      placements.push_back(SceneryPlacement{d.obj_id, px, py, z, qw, 0.0f, 0.0f, qz, scale, vx, vy, j});
    }
  }
}

}  // namespace quillmoor::scenery_bake::kernel
