// The comparison of two bakes: which landblocks drifted, and for each the
// first differing line, every differing field and, for floats, how far
// apart they are in units in the last place.
//
// A bake is read from a directory of 0xXXXX.scenery.jsonl files (twinrun's
// run1/, quillmoor-bake --out), a stream (quillmoor-bake --stream) or a
// digest manifest (quillmoor-bake --digest). Lines may have six decimals
// or be exact; six-decimal values only bound the distance from below.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/compare/digest.h"
#include "quillmoor/compare/float_distance.h"
#include "quillmoor/compare/trace_drift.h"
#include "quillmoor/scenery_bake/stage_digest.h"
#include "quillmoor/world_bake/line_file.h"

namespace quillmoor::compare {

// One side of the comparison, read from a path.
struct BakeInput {
  enum class Kind { kDirectory, kStream, kDigest, kTrace };
  Kind kind = Kind::kDirectory;
  std::string path;
  world_bake::LinesByLandblock landblocks;     // directory, stream
  Digest digest;                               // digest
  std::vector<scenery_bake::TraceLine> trace;  // trace
};

// Reads a directory, a stream, a digest or a trace, whichever `path` holds.
common::Result<BakeInput, common::ErrorChain> load_bake(const std::string& path);

struct FieldDiff {
  std::string field, a, b;
  std::optional<Distance> distance;
};

struct LandblockDrift {
  std::uint16_t landblock = 0;
  std::uint64_t lines_a = 0, lines_b = 0;
  bool missing_a = false, missing_b = false;  // no file / not in the digest
  // Line detail (outputs only). first_line counts from 0.
  std::optional<std::size_t> first_line;
  std::string first_a, first_b;
  std::vector<FieldDiff> fields;
  std::uint64_t drifted_lines = 0;
  std::vector<std::string> only_a, only_b;  // the first kListedLines of each
  std::uint64_t only_a_count = 0, only_b_count = 0, moved = 0;
  std::uint64_t renumbered = 0;  // the same placement with other numbers
  std::optional<Distance> largest;
  // Digests with stages on both sides: the first stage of the bake whose
  // digest differs (none when only the lines do).
  bool stages_known = false;
  std::optional<scenery_bake::Stage> first_stage;
};

// Lines listed per kind and landblock.
inline constexpr std::size_t kListedLines = 5;

struct Comparison {
  std::vector<LandblockDrift> drifted;
  std::uint64_t landblocks = 0, lines = 0, drifted_lines = 0;
  bool lines_known = true;  // false when a digest stands on either side
  bool both_digests = false;
  std::optional<Distance> largest;
  std::vector<FieldDiff> provenance;  // the totals that differ, when both sides are digests
  // Digests with stages: the drifted landblocks by their first differing
  // stage, and the landblocks whose output is the same although a stage
  // computed something else (a math result that reached no placement), by
  // that stage.
  bool stages_known = false;
  std::map<scenery_bake::Stage, std::uint64_t> drifted_by_stage;
  std::map<scenery_bake::Stage, std::uint64_t> same_output_by_stage;
  // Two traces: where they part, if they do.
  std::optional<TraceComparison> trace;
  // Every compared landblock with its drift: 0 identical, up to 1 (no
  // distance known, or 2^24 ulps and more).
  std::vector<std::pair<std::uint16_t, double>> shades;
};

// Compares two bakes. The error says why they cannot be compared (a digest
// of one format against lines of the other).
common::Result<Comparison, common::ErrorChain> compare_bakes(const BakeInput& a, const BakeInput& b);

// Adds to a comparison of lines what only digests know: `stages_a` and
// `stages_b` are the digests of the same two bakes (quillmoor-bake
// --digest beside --stream or --out). Each drifted landblock gets its
// first differing stage, the comparison the landblocks whose output is
// the same although a stage differs, and the provenance. The error says
// when a digest is not of its side's lines or has no stage digests.
common::Result<common::Ok, common::ErrorChain> add_stages(Comparison& c, const BakeInput& a, const BakeInput& b,
                                                          const BakeInput& stages_a, const BakeInput& stages_b);

}  // namespace quillmoor::compare
