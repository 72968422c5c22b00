// BM_BakeWorld: the bake alone over every landblock whose terrain the cell
// archive holds (the whole world with QUILLMOOR_CELL_DAT and
// QUILLMOOR_PORTAL_DAT naming the full-size world), the floor under
// quillmoor-bake --all. Everything the bake takes in is ready beforehand:
// the terrain parsed, the building footprints made as a worker makes them,
// scenes and meshes answered from hash maps in memory. The placement and
// box lists are reused from landblock to landblock, and nothing is read,
// rendered or written. With footprints:0 the buildings are left out
// (slightly more placements, no footprint tests).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <vector>

#include "quillmoor/common/seeded_hash_map.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/test_support/bench_world.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/model_caches.h"

namespace quillmoor::world_bake {
namespace {

struct PreparedLandblock {
  std::uint16_t landblock;
  dat::CellLandblock terrain;
  std::vector<scenery_bake::FootprintRect> footprints;
};

struct Prepared {
  dat::Region region;
  std::vector<PreparedLandblock> landblocks;
  common::SeededHashMap<std::uint32_t, std::vector<dat::ObjectDesc>> scenes;
  common::SeededHashMap<std::uint32_t, std::vector<common::Vector3>> meshes;
};

// Bakes the world once with the tool's own code, keeping what each
// landblock's bake took in.
const Prepared& prepared() {
  static const Prepared p = [] {
    const auto& world = test_support::bench_world();
    Prepared out;
    auto region_bytes = world.portal.get_file(dat::kRegionFileId);
    dat::BinReader reader(region_bytes.value());
    out.region = std::move(dat::Region::unpack(reader)).value();
    SceneCache scenes;
    MeshCache meshes;
    const auto terrains =
        test_support::BenchWorld::entries(world.cell, [](std::uint32_t id) { return (id & 0xFFFF) == 0xFFFF; });
    out.landblocks.reserve(terrains.size());
    for (const auto& e : terrains) {
      const auto lb = static_cast<std::uint16_t>(e.id >> 16);
      LandblockBake baked = bake_one_landblock(out.region, world.portal, world.cell, scenes, meshes, lb, false);
      if (!baked.terrain) continue;
      out.landblocks.push_back({lb, std::move(*baked.terrain), std::move(baked.footprints)});
    }
    // Every scene and mesh of the portal archive, as the tool's caches
    // read them.
    const auto of_kind = [&](std::uint32_t kind) {
      return test_support::BenchWorld::entries(world.portal, [kind](std::uint32_t id) { return id >> 24 == kind; });
    };
    for (const auto& e : of_kind(0x12)) {
      if (const dat::Scene* scene = scenes.lookup(world.portal, e.id)) out.scenes.emplace(e.id, scene->objects);
    }
    for (const std::uint32_t kind : {0x01u, 0x02u}) {
      for (const auto& e : of_kind(kind)) {
        if (const LocalMesh* mesh = meshes.lookup(world.portal, e.id)) out.meshes.emplace(e.id, *mesh);
      }
    }
    return out;
  }();
  return p;
}

void BM_BakeWorld(benchmark::State& state) {
  const Prepared& p = prepared();
  const scenery_bake::SceneLookup scenes = [&](std::uint32_t id) -> std::span<const dat::ObjectDesc> {
    const auto it = p.scenes.find(id);
    if (it == p.scenes.end()) return {};
    return it->second;
  };
  const scenery_bake::MeshLookup meshes = [&](std::uint32_t id) -> const std::vector<common::Vector3>* {
    const auto it = p.meshes.find(id);
    return it == p.meshes.end() ? nullptr : &it->second;
  };
  const bool slope = state.range(0) != 0;
  const bool footprints = state.range(1) != 0;
  std::vector<scenery_bake::SceneryPlacement> placed;
  std::vector<scenery_bake::FootprintRect> boxes;
  std::int64_t placements = 0;
  for (auto _ : state) {
    for (const PreparedLandblock& lb : p.landblocks) {
      const std::span<const scenery_bake::FootprintRect> buildings =
          footprints ? std::span<const scenery_bake::FootprintRect>(lb.footprints)
                     : std::span<const scenery_bake::FootprintRect>();
      scenery_bake::bake_landblock_into(p.region, lb.terrain, std::uint32_t{lb.landblock} << 16, scenes, meshes,
                                        buildings, slope, placed, boxes);
      placements += static_cast<std::int64_t>(placed.size());
      benchmark::DoNotOptimize(placed.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.landblocks.size()));
  state.counters["landblocks"] = static_cast<double>(p.landblocks.size());
  state.counters["placements"] =
      benchmark::Counter(static_cast<double>(placements), benchmark::Counter::kAvgIterations);
}
// items_per_second is landblocks per second.
BENCHMARK(BM_BakeWorld)
    ->ArgNames({"bilinear_with_slope", "footprints"})
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillmoor::world_bake
