// One determinism run: bake every landblock of a list with building
// footprints and render each placement as a JSON line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/scenery_bake/bake_trace.h"
#include "quillmoor/scenery_bake/stage_digest.h"
#include "quillmoor/world_bake/model_caches.h"

namespace quillmoor::world_bake {

struct LandblockLines {
  std::uint16_t landblock = 0;
  std::vector<std::string> lines;

  friend bool operator==(const LandblockLines&, const LandblockLines&) = default;
};

// One entry per input id, in input order.
using RunResult = std::vector<LandblockLines>;

// The exclusion rectangle of a building: its mesh points turned by the
// heading of the frame's rotation about the vertical axis and moved by its
// origin. No scale; origin.z unused.
scenery_bake::FootprintRect building_footprint(const dat::Frame& frame, const LocalMesh& mesh);

// Whether a landblock's terrain could be used, and if not, why not.
enum class TerrainStatus {
  kPresent,     // read and parsed
  kMissing,     // the cell archive has no terrain file for it
  kUnreadable,  // the file is there but cannot be read or does not parse
};

// The landblock's terrain record, or nothing with the reason.
struct TerrainLoad {
  std::optional<dat::CellLandblock> terrain;
  TerrainStatus status = TerrainStatus::kMissing;
};
TerrainLoad load_terrain(const dat::DatDatabase& cell, std::uint16_t landblock);
TerrainLoad load_terrain(dat::DatDatabase::Reader& cell, std::uint16_t landblock);

// Everything one landblock's bake saw and produced. `terrain` is absent
// when the terrain file is missing or does not parse (`terrain_status`
// says which); there are then no footprints and no placements.
struct LandblockBake {
  std::uint16_t landblock = 0;
  std::optional<dat::CellLandblock> terrain;
  TerrainStatus terrain_status = TerrainStatus::kMissing;
  std::vector<scenery_bake::FootprintRect> footprints;     // building order
  std::vector<scenery_bake::SceneryPlacement> placements;  // placement order
};

// Bakes one landblock with the given caches (which fill as it goes): loads
// the terrain and the info, turns every building with a mesh into a
// footprint and runs the bake in the given height mode. Never fails, as
// bake_ring_to_lines.
LandblockBake bake_one_landblock(const dat::Region& region, const dat::DatDatabase& portal,
                                 const dat::DatDatabase& cell, SceneCache& scenes, MeshCache& meshes,
                                 std::uint16_t landblock, bool bilinear_with_slope);

// The same bake into `out`, whose lists are cleared and refilled, so that a
// worker that bakes many landblocks reuses their memory; `boxes` is the
// bake's working space, kept by the caller for the same reason. The cell
// archive is read through the worker's reader.
void bake_one_landblock_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
                             SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
                             LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes);

// The same bake, telling `probe` about every step (scenery_bake/probe.h):
// the terrain and info files as read, the footprints, and every step of
// the scenery bake. The result is exactly the bake's without a probe.
void bake_one_landblock_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
                             SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
                             LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes,
                             scenery_bake::StageDigests& probe);
void bake_one_landblock_into(const dat::Region& region, const dat::DatDatabase& portal, dat::DatDatabase::Reader& cell,
                             SceneCache& scenes, MeshCache& meshes, std::uint16_t landblock, bool bilinear_with_slope,
                             LandblockBake& out, std::vector<scenery_bake::FootprintRect>& boxes,
                             scenery_bake::RecordingProbe& probe);

// A hint for a worker: `landblock` is baked next, so the index entries of
// its terrain and info may be fetched while the current one bakes.
void prefetch_landblock(const dat::DatDatabase& cell, std::uint16_t landblock);

// One thread's baker: its scene and mesh caches, its reader of the cell
// archive and its working lists, kept from landblock to landblock so that
// many bakes share what they fetched and the memory they used. A baker
// holds references to the region and the archives, which must outlive it;
// it is used by one thread at a time (the archives themselves may be read
// by any number of bakers at once).
class Baker {
 public:
  Baker(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell);

  // Bakes `landblock` as bake_one_landblock does; the result is the baker's
  // and stays as it is until the next bake.
  const LandblockBake& bake(std::uint16_t landblock, bool bilinear_with_slope);
  // The same, telling `probe` about every step.
  const LandblockBake& bake(std::uint16_t landblock, bool bilinear_with_slope, scenery_bake::StageDigests& probe);
  const LandblockBake& bake(std::uint16_t landblock, bool bilinear_with_slope, scenery_bake::RecordingProbe& probe);

 private:
  const dat::Region& region_;
  const dat::DatDatabase& portal_;
  dat::DatDatabase::Reader cell_;
  SceneCache scenes_;
  MeshCache meshes_;
  LandblockBake baked_;
  std::vector<scenery_bake::FootprintRect> boxes_;
};

// Bakes `landblocks` in order with fresh caches and a fresh reader. Never fails: a landblock
// whose terrain cannot be read has no lines; one whose info cannot be read
// is baked without footprints.
RunResult bake_ring_to_lines(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                             std::span<const std::uint16_t> landblocks);

}  // namespace quillmoor::world_bake
