// Bakes a list of landblocks on one or more threads and hands the results
// over in list order, so that the output never depends on the number of
// threads or on which worker baked what.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/scenery_bake/probe.h"
#include "quillmoor/scenery_bake/stage_digest.h"
#include "quillmoor/world_bake/bake_order.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/map_tile.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::world_bake {

struct BakedLandblock {
  std::uint16_t landblock = 0;
  std::size_t placements = 0;  // how many objects the bake placed
  TerrainStatus terrain = TerrainStatus::kPresent;
  std::vector<std::string> lines;  // twinrun's placement lines, bake order; only when asked for
  std::string content;             // the same lines, each with a line feed, as one text; only when asked for
  std::string content_sha256;      // left to BakeSettings::finish (the bake tool hashes content there)
  std::optional<MapTile> tile;     // only when asked for
  std::string text;                // whatever BakeSettings::finish makes of it
  // What the probes recorded, each only when asked for (BakeSettings).
  std::optional<scenery_bake::StageDigest> stages;
  std::string trace;
  std::vector<scenery_bake::MathCall> math_calls;
};

struct BakeSettings {
  bool bilinear_with_slope = false;
  unsigned threads = 1;
  bool lines = false;                       // render each placement's line into BakedLandblock::lines
  bool content = false;                     // render the lines, each with a line feed, into BakedLandblock::content
  LineFormat format = LineFormat::kFixed6;  // of those lines
  bool tiles = false;                       // also summarise each landblock for the map
  // What the bake's probes record of each landblock (scenery_bake/probe.h):
  // the stage digests, the trace lines, the math library's calls. Without
  // any of them the bake runs without a probe.
  bool stage_digests = false;
  bool trace = false;
  bool math_calls = false;
  // The order of baking; the results are handed over in list order all the
  // same. In any order but the list's, a result waits until every earlier
  // one is there, so memory is no longer flat.
  BakeOrder order;
  // Runs on the worker right after the bake with what the bake saw and
  // produced (for example to render the output text), so that the sink
  // only has to write.
  std::function<void(BakedLandblock& out, const LandblockBake& baked)> finish;
};

// Takes each landblock's result in list order, on the calling thread;
// returning false stops the bake (nothing more is handed over).
using Sink = std::function<bool(BakedLandblock&& baked)>;

// Bakes `landblocks`. With one thread in list order everything runs on the
// caller's thread with one pair of caches. Otherwise N - 1 workers and the
// caller bake, each with its own caches (the archives are only read, with
// positioned reads): they claim the bake sequence in chunks, in list order
// never more than a bounded window of chunks ahead of the sink, so memory
// stays flat however long the list. The caller hands results to the sink in
// list order and bakes the next chunk itself whenever the next result is
// not ready yet.
void bake_in_order(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                   std::span<const std::uint16_t> landblocks, const BakeSettings& settings, const Sink& sink);

}  // namespace quillmoor::world_bake
