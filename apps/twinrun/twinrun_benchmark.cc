// placement_line on the placements of the sample world's ring, and one
// whole run of the ring bake (fetch, parse, bake, lines) with fresh caches.
#include "quillmoor/world_bake/placement_line.h"

#include <benchmark/benchmark.h>

#include "apps/twinrun/twinrun.h"
#include "quillmoor/test_support/bench_world.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/landblock_list.h"

namespace quillmoor::twinrun {
namespace {

using world_bake::bake_ring_to_lines;
using world_bake::MeshCache;
using world_bake::placement_line;
using world_bake::SceneCache;

// Parses the region from the benchmark world's portal on first use and reuses it in every
// iteration. .value() assumes the world holds a region file.
const dat::Region& region() {
  static const dat::Region r = [] {
    auto bytes = test_support::bench_world().portal.get_file(dat::kRegionFileId);
    dat::BinReader reader(bytes.value());
    return std::move(dat::Region::unpack(reader)).value();
  }();
  return r;
}

void BM_BakeRingToLines(benchmark::State& state) {
  const auto& world = test_support::bench_world();
  const auto ring = world_bake::ring_landblocks();
  std::int64_t lines = 0;
  // Each call to bake_ring_to_lines builds its own caches, so each iteration times fetching,
  // parsing and baking every landblock.
  for (auto _ : state) {
    const RunResult run = bake_ring_to_lines(region(), world.portal, world.cell, ring);
    for (const auto& entry : run) lines += static_cast<std::int64_t>(entry.lines.size());
    benchmark::DoNotOptimize(run.data());
  }
  // Items are landblocks: iterations times ring size. lines sums over all iterations, and kIsRate
  // divides it by elapsed time, giving lines per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ring.size()));  // landblocks
  state.counters["lines"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BakeRingToLines)->Unit(benchmark::kMillisecond);

void BM_PlacementLine(benchmark::State& state) {
  // The ring's placements, recovered by baking it once.
  static const std::vector<scenery_bake::SceneryPlacement> placements = [] {
    const auto& world = test_support::bench_world();
    std::vector<scenery_bake::SceneryPlacement> out;
    MeshCache meshes;
    SceneCache scenes;
    for (const std::uint16_t lb : world_bake::ring_landblocks()) {
      auto bytes = world.cell.get_file(dat::terrain_file_id(lb));
      // A landblock with no terrain file, or one that fails to parse, contributes no placements
      // and is skipped.
      if (!bytes.ok()) continue;
      auto terrain = dat::CellLandblock::unpack(*bytes);
      if (!terrain.ok()) continue;
      // The landblock id goes into the high 16 bits of the base id, so 0xA9B4 becomes 0xA9B40000.
      // A scene the cache cannot find yields an empty object span.
      const auto placed = scenery_bake::bake_landblock_impl(
          region(), *terrain, std::uint32_t{lb} << 16,
          [&](std::uint32_t id) -> std::span<const dat::ObjectDesc> {
            const dat::Scene* scene = scenes.lookup(world.portal, id);
            if (scene == nullptr) return {};
            return scene->objects;
          },
          [&](std::uint32_t id) { return meshes.lookup(world.portal, id); }, {}, false);
      out.insert(out.end(), placed.begin(), placed.end());
    }
    return out;
  }();
  for (auto _ : state) {
    // Placements are gathered once, outside the timed loop, so only line formatting is measured.
    for (const auto& p : placements) {
      const std::string line = placement_line(p);
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * placements.size()));
}
BENCHMARK(BM_PlacementLine);

}  // namespace
}  // namespace quillmoor::twinrun
