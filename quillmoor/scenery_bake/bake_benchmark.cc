// One landblock's bake on the sample world's ring: per landblock, and per
// candidate (every object descriptor of every vertex's scene). Scenes and
// meshes are parsed once up front, so that only the bake is measured.
// (The whole world's bake alone, BM_BakeWorld, is world_bake's.)
#include "quillmoor/scenery_bake/bake.h"

#include <benchmark/benchmark.h>

#include <map>

#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"
#include "quillmoor/scenery_bake/height.h"
#include "quillmoor/test_support/bench_world.h"

namespace quillmoor::scenery_bake {
namespace {

// Inputs of the bake parsed ahead of the timed loop: the region, each landblock of the ring with
// its 16-bit id, scene descriptor lists keyed by file id, and point lists keyed by object id. Mesh
// objects and setups share the one `meshes` map.
struct Prepared {
  dat::Region region;
  std::vector<std::pair<std::uint16_t, dat::CellLandblock>> landblocks;
  std::map<std::uint32_t, std::vector<dat::ObjectDesc>> scenes;
  std::map<std::uint32_t, std::vector<common::Vector3>> meshes;
};

// Returns nothing when the file is absent, fails to unpack or has no vertices. So an empty mesh is
// never stored, and the bake's mesh lookup reports "no mesh" for it rather than an empty box.
std::optional<std::vector<common::Vector3>> gfx_points(const dat::DatDatabase& portal, std::uint32_t id) {
  auto bytes = portal.get_file(id);
  if (!bytes.ok()) return std::nullopt;
  dat::BinReader reader(*bytes);
  auto gfx = dat::GfxObj::unpack(reader);
  if (!gfx.ok() || gfx->vertex_array.vertices.empty()) return std::nullopt;
  std::vector<common::Vector3> points;
  for (const auto& [vid, v] : gfx->vertex_array.vertices) points.push_back(v.origin);
  return points;
}

// Ring landblocks whose terrain file is missing or fails to unpack are skipped. `landblocks` may
// therefore hold fewer than the 169 ids the ring loop visits.
void add_landblock(const dat::DatDatabase& cell, std::uint16_t lb, Prepared& out) {
  auto bytes = cell.get_file(dat::terrain_file_id(lb));
  if (!bytes.ok()) return;
  auto terrain = dat::CellLandblock::unpack(*bytes);
  if (terrain.ok()) out.landblocks.emplace_back(lb, std::move(terrain).value());
}

// The region, scenes and meshes of the portal archive and the ring that
// twinrun bakes.
Prepared prepare() {
  const auto& world = test_support::bench_world();
  Prepared out;
  // The region file must exist and unpack; `value()` is taken without a check.
  auto region_bytes = world.portal.get_file(dat::kRegionFileId);
  dat::BinReader reader(region_bytes.value());
  out.region = std::move(dat::Region::unpack(reader)).value();
  // 13 x ids by 13 y ids, with the landblock id packed as x in the high byte and y in the low
  // byte; 0xA3 and 0xAE give 0xA3AE.
  for (unsigned x = 0xA3; x <= 0xAF; ++x) {
    for (unsigned y = 0xAE; y <= 0xBA; ++y) add_landblock(world.cell, static_cast<std::uint16_t>((x << 8) | y), out);
  }
  for (const auto& e :
       test_support::BenchWorld::entries(world.portal, [](std::uint32_t id) { return (id >> 24) == 0x12; })) {
    auto bytes = world.portal.get_file(e.id);
    if (!bytes.ok()) continue;
    dat::BinReader r(*bytes);
    // Only the descriptor list of each scene is kept, since that is all the scene lookup hands to
    // the bake.
    if (auto scene = dat::Scene::unpack(r); scene.ok()) out.scenes[e.id] = scene->objects;
  }
  for (const auto& e :
       test_support::BenchWorld::entries(world.portal, [](std::uint32_t id) { return (id >> 24) == 0x01; })) {
    if (auto points = gfx_points(world.portal, e.id)) out.meshes[e.id] = std::move(*points);
  }
  for (const auto& e :
       test_support::BenchWorld::entries(world.portal, [](std::uint32_t id) { return (id >> 24) == 0x02; })) {
    auto bytes = world.portal.get_file(e.id);
    if (!bytes.ok()) continue;
    dat::BinReader r(*bytes);
    auto setup = dat::SetupModel::unpack(r);
    if (!setup.ok()) continue;
    std::vector<common::Vector3> joined;
    // A setup's mesh is the concatenation of its parts' points, in part order. Parts with no
    // usable mesh add nothing, and a setup left with no points gets no entry.
    for (const std::uint32_t part : setup->parts) {
      if (auto points = gfx_points(world.portal, part)) joined.insert(joined.end(), points->begin(), points->end());
    }
    if (!joined.empty()) out.meshes[e.id] = std::move(joined);
  }
  return out;
}

const Prepared& prepared() {
  // Function-local static: the archive is parsed once, on first use. Both argument runs share it,
  // so parsing never falls inside a timed loop.
  static const Prepared p = prepare();
  return p;
}

void BM_BakeLandblock(benchmark::State& state) {
  const Prepared& p = prepared();
  std::int64_t candidates = 0;
  std::int64_t placements = 0;
  const SceneLookup scenes = [&](std::uint32_t id) -> std::span<const dat::ObjectDesc> {
    const auto it = p.scenes.find(id);
    if (it == p.scenes.end()) return {};
    // Counted at lookup time, so `candidates` is the number of descriptors the bake is offered,
    // summed over every iteration. Vertices whose scene is missing add none.
    candidates += static_cast<std::int64_t>(it->second.size());
    return it->second;
  };
  const MeshLookup meshes = [&](std::uint32_t id) -> const std::vector<common::Vector3>* {
    const auto it = p.meshes.find(id);
    return it == p.meshes.end() ? nullptr : &it->second;
  };
  const bool slope = state.range(0) != 0;
  std::int64_t landblocks = 0;
  for (auto _ : state) {
    for (const auto& [lb, terrain] : p.landblocks) {
      // The base is the landblock id shifted into the high 16 bits, as the bake expects. Argument
      // 1 switches to the slope filter with bilinear height.
      const auto placed = bake_landblock_impl(p.region, terrain, std::uint32_t{lb} << 16, scenes, meshes, {}, slope);
      placements += static_cast<std::int64_t>(placed.size());
      benchmark::DoNotOptimize(placed.data());
    }
    // Counted per pass over the ring, so items processed are landblocks and not iterations.
    landblocks += static_cast<std::int64_t>(p.landblocks.size());
  }
  state.SetItemsProcessed(landblocks);
  // kIsRate divides the running totals by elapsed time. Adding kInvert turns the candidate rate
  // into time per candidate.
  state.counters["candidates"] = benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kIsRate);
  state.counters["placements"] = benchmark::Counter(static_cast<double>(placements), benchmark::Counter::kIsRate);
  state.counters["ns_per_candidate"] =
      benchmark::Counter(static_cast<double>(candidates), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// items_per_second is landblocks per second.
BENCHMARK(BM_BakeLandblock)->ArgName("bilinear_with_slope")->Arg(0)->Arg(1);

}  // namespace
}  // namespace quillmoor::scenery_bake
