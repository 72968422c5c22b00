/*
 * Opens a world's two archives, loads the region from the portal archive and keeps all three in
 * one heap State. open hands its archives to from, so both ways of building a World end with the
 * region loaded. Single bakes make a fresh Baker over that State; bake_many passes it to
 * bake_in_order.
 */
#include "quillmoor/world_bake/world.h"

#include <utility>

#include "quillmoor/common/text_encoding.h"
#include "quillmoor/world_bake/archive_location.h"
#include "quillmoor/world_bake/landblock_list.h"

namespace quillmoor::world_bake {

common::Result<World, common::ErrorChain> World::open(const std::filesystem::path& portal,
                                                      const std::filesystem::path& cell, unsigned threads) {
  // The portal archive's directory is small enough that threads would cost
  // more than they save.
  QM_ASSIGN_OR_RETURN(dat::DatDatabase p,
                      open_archive(portal, "open portal " + common::lossy_utf8(portal.native()), 1));
  QM_ASSIGN_OR_RETURN(dat::DatDatabase c,
                      open_archive(cell, "open cell " + common::lossy_utf8(cell.native()), threads));
  return from(std::move(p), std::move(c));
}

common::Result<World, common::ErrorChain> World::from(dat::DatDatabase portal, dat::DatDatabase cell) {
  // A region that fails to load returns its error before any World exists.
  QM_ASSIGN_OR_RETURN(dat::Region region, load_region(portal));
  return World(std::make_unique<const State>(State{std::move(portal), std::move(cell), std::move(region)}));
}

std::vector<std::uint16_t> World::landblocks_with_terrain() const {
  return world_bake::landblocks_with_terrain(cell());
}

LandblockBake World::bake(std::uint16_t landblock, bool bilinear_with_slope) const {
  // A new Baker per call, so no cache carries over from one call to the next.
  Baker one(region(), portal(), cell());
  return one.bake(landblock, bilinear_with_slope);
}

void World::bake_many(std::span<const std::uint16_t> landblocks, const BakeSettings& settings, const Sink& sink) const {
  bake_in_order(region(), portal(), cell(), landblocks, settings, sink);
}

}  // namespace quillmoor::world_bake
