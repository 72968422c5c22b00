// The front door: a world's two archives and its region, opened once, and
// the bakes that read them.
//
//   auto world = World::open("client_portal.dat", "client_cell_1.dat");
//   if (!world.ok()) { /* render_report(world.error()) */ }
//   const LandblockBake baked = world->bake(0xA9B4);
//   for (const auto& p : baked.placements) { /* p.obj_id, p.x, ... */ }
//
// A World never changes once open, so any number of threads may use one
// World at the same time: every bake and bake_many call makes its own
// caches and readers. A Baker (landblock_bake.h) keeps its caches from one
// landblock to the next and is for one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/parallel_bake.h"

namespace quillmoor::world_bake {

class World {
 public:
  // Opens both archives (the cell archive's directory on `threads`
  // threads) and loads the region. The errors are those of the tools:
  // "open portal PATH" or "open cell PATH" over the archive's error, then
  // "fetch Region 0x13000000" or "parse Region".
  static common::Result<World, common::ErrorChain> open(const std::filesystem::path& portal,
                                                        const std::filesystem::path& cell, unsigned threads = 1);
  // A world of archives opened elsewhere.
  static common::Result<World, common::ErrorChain> from(dat::DatDatabase portal, dat::DatDatabase cell);

  const dat::DatDatabase& portal() const { return state_->portal; }
  const dat::DatDatabase& cell() const { return state_->cell; }
  const dat::Region& region() const { return state_->region; }

  // The landblocks whose terrain the cell archive holds, in id order.
  std::vector<std::uint16_t> landblocks_with_terrain() const;

  // One landblock, with fresh caches: its terrain status, its building
  // footprints and its placements, in the given height mode.
  LandblockBake bake(std::uint16_t landblock, bool bilinear_with_slope = false) const;

  // A baker for one thread, which keeps its caches between bakes.
  Baker baker() const { return Baker(region(), portal(), cell()); }

  // `landblocks` on settings.threads threads in settings.order, handed to
  // `sink` in list order on the calling thread (bake_in_order).
  void bake_many(std::span<const std::uint16_t> landblocks, const BakeSettings& settings, const Sink& sink) const;

 private:
  // The archives and the region stay where they are when a World moves,
  // so that bakers may refer to them.
  struct State {
    dat::DatDatabase portal;
    dat::DatDatabase cell;
    dat::Region region;
  };
  explicit World(std::unique_ptr<const State> state) : state_(std::move(state)) {}

  std::unique_ptr<const State> state_;
};

}  // namespace quillmoor::world_bake
