/*
 * Bakes one landblock's scenery. It reads the terrain and landblock-info files from the cell
 * archive and turns each building whose mesh is found into a world-space footprint rectangle. It
 * then hands terrain, scene and mesh lookups, and footprints to the scenery_bake kernel. A Probe
 * template parameter lets one code path run silently, collect stage digests or record every step.
 * Baker holds the caches and reuses its output buffers, and bake_ring_to_lines drives it over a
 * list of landblocks while prefetching ahead.
 */
#include "quillmoor/world_bake/landblock_bake.h"

#include <cmath>
#include <limits>

#include "quillmoor/scenery_bake/bake_trace.h"
#include "quillmoor/scenery_bake/probe.h"
#include "quillmoor/scenery_bake/stage_digest.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::world_bake {

namespace {

using scenery_bake::MathFunction;

// Rotates each mesh vertex about z by the frame's heading, translates it by the origin, and keeps
// the axis-aligned bounds. The heading is twice atan2(z, w), which reads only the quaternion's z
// and w. For w = z = 0.7071 the heading is pi/2, so vertex (1, 0) lands at (0, 1) plus the origin.
// Each product and sum is its own statement, fixing the order in which the floats are combined.
template <class Probe>
scenery_bake::FootprintRect footprint_of(const dat::Frame& frame, const LocalMesh& mesh, Probe& probe) {
  const float half = atan2f(frame.orientation.z, frame.orientation.w);
  probe.math(MathFunction::kAtan2f, frame.orientation.z, frame.orientation.w, half);
  const float heading = half + half;
  const float s = sinf(heading);
  const float c = cosf(heading);
  probe.math(MathFunction::kSinf, heading, s);
  probe.math(MathFunction::kCosf, heading, c);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The bounds start inverted so the first vertex sets all four. An empty mesh returns this
  // inverted rectangle unchanged.
  scenery_bake::FootprintRect rect{kInf, kInf, -kInf, -kInf};
  for (const common::Vector3& p : mesh) {
    const float pxc = p.x * c;
    const float pys = p.y * s;
    const float rx = pxc - pys;
    const float pyc = p.y * c;
    const float pxs = p.x * s;
    const float ry = pyc + pxs;
    const float wx = rx + frame.origin.x;
    const float wy = ry + frame.origin.y;
    // Minimum and maximum are tested independently, not with else, so a single vertex can set
    // both.
    if (wx < rect.min_x) rect.min_x = wx;
    if (wy < rect.min_y) rect.min_y = wy;
    if (rect.max_x < wx) rect.max_x = wx;
    if (rect.max_y < wy) rect.max_y = wy;
  }
  return rect;
}

// This non-template overload wins for NoProbe, so the silent path calls the kernel without any
// probe argument.
void bake_kernel(const dat::Region& region, const dat::CellLandblock& terrain, std::uint32_t base,
                 const scenery_bake::SceneLookup& scenes, const scenery_bake::MeshLookup& meshes,
                 std::span<const scenery_bake::FootprintRect> footprints, bool slope,
                 std::vector<scenery_bake::SceneryPlacement>& placements,
                 std::vector<scenery_bake::FootprintRect>& boxes, scenery_bake::NoProbe&) {
  scenery_bake::bake_landblock_into(region, terrain, base, scenes, meshes, footprints, slope, placements, boxes);
}

template <class Probe>
void bake_kernel(const dat::Region& region, const dat::CellLandblock& terrain, std::uint32_t base,
                 const scenery_bake::SceneLookup& scenes, const scenery_bake::MeshLookup& meshes,
                 std::span<const scenery_bake::FootprintRect> footprints, bool slope,
                 std::vector<scenery_bake::SceneryPlacement>& placements,
                 std::vector<scenery_bake::FootprintRect>& boxes, Probe& probe) {
  scenery_bake::bake_landblock_into(region, terrain, base, scenes, meshes, footprints, slope, placements, boxes, probe);
}

// One landblock's bake, as bake_one_landblock_into, telling `probe` what
// the files held, the footprints and every step of the bake.
template <class Probe>
void bake_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
               SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
               LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes, Probe& probe) {
  using scenery_bake::TerrainOutcome;
  // Every field is reset because Baker passes the same LandblockBake for each landblock, so
  // nothing from the previous one may survive an early return.
  out.landblock = landblock;
  out.footprints.clear();
  out.placements.clear();
  out.terrain.reset();
  // The status advances from Missing to Unreadable to Present as each stage passes, so an early
  // return leaves the stage that was reached.
  out.terrain_status = TerrainStatus::kMissing;
  const dat::DatFileEntry* entry = cell.database().find(dat::terrain_file_id(landblock));
  if (entry == nullptr) {
    probe.terrain(TerrainOutcome::kMissing, {}, {});
    return;
  }
  out.terrain_status = TerrainStatus::kUnreadable;
  auto bytes = cell.read_entry(*entry);
  if (!bytes.ok()) {
    probe.terrain(TerrainOutcome::kUnreadable, {}, {});
    return;
  }
  auto terrain = dat::CellLandblock::unpack(*bytes);
  if (!terrain.ok()) {
    // Bytes that fail to parse are still handed to the probe, so it sees what the file held.
    probe.terrain(TerrainOutcome::kUnreadable, *bytes, {});
    return;
  }
  out.terrain = std::move(terrain).value();
  out.terrain_status = TerrainStatus::kPresent;

  // A missing or unparseable info file is not an error; the bake goes on with no footprints.
  auto info_bytes = cell.get_file(dat::info_file_id(landblock));
  probe.terrain(TerrainOutcome::kPresent, *bytes,
                info_bytes.ok() ? std::span<const std::uint8_t>(*info_bytes) : std::span<const std::uint8_t>());
  if (info_bytes.ok()) {
    if (auto info = dat::LandblockInfo::unpack(*info_bytes); info.ok()) {
      for (std::size_t i = 0; i < info->buildings.size(); ++i) {
        const dat::BuildInfo& building = info->buildings[i];
        // Buildings whose mesh is not found are skipped, so a footprint's position can differ from
        // the building index i given to the probe.
        if (const LocalMesh* mesh = meshes.lookup(portal, building.model_id)) {
          out.footprints.push_back(footprint_of(building.frame, *mesh, probe));
          probe.footprint(i, building.model_id, out.footprints.back());
        }
      }
    }
  }

  // The scene stays in the cache: its descriptors are handed out in place.
  const scenery_bake::SceneLookup scene_lookup = [&](std::uint32_t scene_id) -> std::span<const dat::ObjectDesc> {
    const dat::Scene* scene = scenes.lookup(portal, scene_id);
    if (scene == nullptr) return {};
    return scene->objects;
  };
  // The returned mesh pointer refers into the cache, which must outlive the kernel call.
  const scenery_bake::MeshLookup mesh_lookup = [&](std::uint32_t object_id) {
    return meshes.lookup(portal, object_id);
  };
  // The landblock id moves into the high 16 bits of the base: landblock 0xA9B4 gives 0xA9B40000.
  bake_kernel(region, *out.terrain, std::uint32_t{landblock} << 16, scene_lookup, mesh_lookup, out.footprints,
              bilinear_with_slope, out.placements, boxes, probe);
}

}  // namespace

// Gives the same rectangle as the bake, computed with NoProbe so nothing is recorded.
scenery_bake::FootprintRect building_footprint(const dat::Frame& frame, const LocalMesh& mesh) {
  scenery_bake::NoProbe none;
  return footprint_of(frame, mesh, none);
}

// Builds a fresh Reader for this single load, so nothing is shared between calls.
TerrainLoad load_terrain(const dat::DatDatabase& cell, std::uint16_t landblock) {
  dat::DatDatabase::Reader reader(cell);
  return load_terrain(reader, landblock);
}

// Follows the same stages as bake_into without a probe. A missing file and a failed read or parse
// are kept apart as kMissing and kUnreadable.
TerrainLoad load_terrain(dat::DatDatabase::Reader& cell, std::uint16_t landblock) {
  const dat::DatFileEntry* entry = cell.database().find(dat::terrain_file_id(landblock));
  if (entry == nullptr) return TerrainLoad{std::nullopt, TerrainStatus::kMissing};
  auto bytes = cell.read_entry(*entry);
  if (!bytes.ok()) return TerrainLoad{std::nullopt, TerrainStatus::kUnreadable};
  auto terrain = dat::CellLandblock::unpack(*bytes);
  if (!terrain.ok()) return TerrainLoad{std::nullopt, TerrainStatus::kUnreadable};
  return TerrainLoad{std::move(terrain).value(), TerrainStatus::kPresent};
}

// Uses fresh output and box buffers on every call, unlike Baker, which reuses its own.
LandblockBake bake_one_landblock(const dat::Region& region, const dat::DatDatabase& portal,
                                 const dat::DatDatabase& cell, SceneCache& scenes, MeshCache& meshes,
                                 std::uint16_t landblock, bool bilinear_with_slope) {
  LandblockBake out;
  std::vector<scenery_bake::FootprintRect> boxes;
  dat::DatDatabase::Reader reader(cell);
  bake_one_landblock_into(region, portal, reader, scenes, meshes, landblock, bilinear_with_slope, out, boxes);
  return out;
}

void bake_one_landblock_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
                             SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
                             LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes) {
  scenery_bake::NoProbe none;
  bake_into(region, portal, cell, scenes, meshes, landblock, bilinear_with_slope, out, boxes, none);
}

void bake_one_landblock_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
                             SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
                             LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes,
                             scenery_bake::StageDigests& probe) {
  bake_into(region, portal, cell, scenes, meshes, landblock, bilinear_with_slope, out, boxes, probe);
}

void bake_one_landblock_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
                             SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
                             LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes,
                             scenery_bake::RecordingProbe& probe) {
  bake_into(region, portal, cell, scenes, meshes, landblock, bilinear_with_slope, out, boxes, probe);
}

Baker::Baker(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell)
    : region_(region), portal_(portal), cell_(cell) {}

// The reference points into baked_, which the next bake call on this Baker overwrites.
const LandblockBake& Baker::bake(std::uint16_t landblock, bool bilinear_with_slope) {
  bake_one_landblock_into(region_, portal_, cell_, scenes_, meshes_, landblock, bilinear_with_slope, baked_, boxes_);
  return baked_;
}

const LandblockBake& Baker::bake(std::uint16_t landblock, bool bilinear_with_slope, scenery_bake::StageDigests& probe) {
  bake_one_landblock_into(region_, portal_, cell_, scenes_, meshes_, landblock, bilinear_with_slope, baked_, boxes_,
                          probe);
  return baked_;
}

const LandblockBake& Baker::bake(std::uint16_t landblock, bool bilinear_with_slope,
                                 scenery_bake::RecordingProbe& probe) {
  bake_one_landblock_into(region_, portal_, cell_, scenes_, meshes_, landblock, bilinear_with_slope, baked_, boxes_,
                          probe);
  return baked_;
}

// Asks the cell archive to prefetch the two files bake_into reads for this landblock.
void prefetch_landblock(const dat::DatDatabase& cell, std::uint16_t landblock) {
  cell.prefetch(dat::terrain_file_id(landblock));
  cell.prefetch(dat::info_file_id(landblock));
}

RunResult bake_ring_to_lines(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                             std::span<const std::uint16_t> landblocks) {
  Baker baker(region, portal, cell);
  RunResult result;
  result.reserve(landblocks.size());
  for (std::size_t i = 0; i < landblocks.size(); ++i) {
    const std::uint16_t lb = landblocks[i];
    // The next landblock's files are requested before the current one is baked; the last landblock
    // has no successor to prefetch.
    if (i + 1 < landblocks.size()) prefetch_landblock(cell, landblocks[i + 1]);
    // This path always bakes without the slope option.
    const LandblockBake& baked = baker.bake(lb, /*bilinear_with_slope=*/false);
    // One entry per input landblock, in input order. A landblock without terrain still gets an
    // entry, with its lines left empty.
    LandblockLines& entry = result.emplace_back(LandblockLines{lb, {}});
    entry.lines.reserve(baked.placements.size());
    for (const auto& placement : baked.placements) entry.lines.push_back(placement_line(placement));
  }
  return result;
}

}  // namespace quillmoor::world_bake
