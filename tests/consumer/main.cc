// Bakes one landblock through the library's front door and prints its
// placements as the tools write them:
//
//   bake_landblock PORTAL_DAT CELL_DAT A9B4
#include <cstdio>
#include <string>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/world_bake/landblock_list.h"
#include "quillmoor/world_bake/placement_line.h"
#include "quillmoor/world_bake/world.h"

// Exits 2 on a wrong argument count or a third argument that is not a landblock id, and 1 when
// either archive fails to open, after printing the error report. Otherwise it writes one placement
// line per placement to stdout and the count to stderr, so stdout holds only placement lines.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bake_landblock PORTAL_DAT CELL_DAT LANDBLOCK\n", stderr);
    return 2;
  }
  const auto landblock = quillmoor::world_bake::parse_landblock_id(argv[3]);
  if (!landblock) {
    std::fprintf(stderr, "bake_landblock: '%s' is not a landblock id\n", argv[3]);
    return 2;
  }
  auto world = quillmoor::world_bake::World::open(argv[1], argv[2]);
  if (!world.ok()) {
    std::fputs(quillmoor::common::render_report(world.error()).c_str(), stderr);
    return 1;
  }
  const quillmoor::world_bake::LandblockBake baked = world->bake(*landblock);
  for (const auto& placement : baked.placements) {
    std::printf("%s\n", quillmoor::world_bake::placement_line(placement).c_str());
  }
  // %zu matches the size_t that size() returns.
  std::fprintf(stderr, "bake_landblock: %zu placements\n", baked.placements.size());
  return 0;
}
