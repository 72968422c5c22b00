// A small digest of each stage of a landblock's bake, so that two bakes
// that differ can be told apart by the first step that computed something
// else, even when only their digests travel.
//
// Each stage keeps a 64-bit digest of its events in bake order: it starts
// at kDigestSeed, and each 64-bit word w of an event is mixed in as
//   h = (h ^ w) * 0x9E3779B97F4A7C15; h = h ^ (h >> 29)
// (unsigned, modulo 2^64). The words of each stage:
//   terrain     the outcome (0 present, 1 missing, 2 unreadable), then the
//               terrain file's length and bytes, eight at a time,
//               little-endian, zero-padded
//   info        the info file's length and bytes, likewise (the buildings)
//   footprints  per building with a mesh: its index, model id, and the
//               bits of min_x, min_y (one word) and max_x, max_y (one word)
//   scenes      per vertex: vertex << 40 | outcome << 32 | scene id
//   candidates  per candidate: vertex << 32 | desc << 1 | on the landblock,
//               then the bits of px << 32 | py
//   roads       per candidate on the landblock: vertex << 32 | desc << 1 | road
//   heights     per candidate off the road: vertex << 32 | desc << 1 |
//               passed, the bits of slope << 32 | z
//   rotations   per candidate: bits of a << 32 | qw, then of qz
//   scales      per candidate: bits of scale
//   overlaps    per candidate: vertex << 32 | desc, decision << 32 | index,
//               then the box's bits as two words (none without a mesh)
//   libm        per call of sinf, cosf, atan2f, atanf or pow: the function,
//               then the arguments' and the result's bits (floats as
//               arg << 32 | result, atan2f as y << 32 | x and the result;
//               pow as x, y and the result)
//   libm_arguments
//               the same calls without their results: the function, then
//               the arguments' bits (floats as arg << 32, atan2f as
//               y << 32 | x, pow as x and y)
// floorf and sqrtf are left out of both (and of the math record,
// compare/math_record.h): the first is exact and the second correctly
// rounded by IEEE 754, so every conforming library gives the same bits.
//
// The last two tell the math library's part from ours: when every call
// had the same arguments on both sides but a result differed, the library
// answered differently, and that, not the stage where it first shows, is
// the cause (first_differing_stage).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillmoor/scenery_bake/probe.h"

namespace quillmoor::scenery_bake {

enum class Stage : std::uint8_t {
  kTerrain,
  kInfo,
  kFootprints,
  kScenes,
  kCandidates,
  kRoads,
  kHeights,
  kRotations,
  kScales,
  kOverlaps,
  kMath,
  kMathArguments,
};
inline constexpr std::size_t kStages = 12;

// "terrain", "info", "footprints", "scenes", "candidates", "roads", "heights",
// "rotations", "scales", "overlaps", "libm", "libm_arguments".
const char* stage_name(Stage stage);
std::optional<Stage> parse_stage(std::string_view name);

inline constexpr std::uint64_t kDigestSeed = 0xCBF29CE484222325ull;

using StageDigest = std::array<std::uint64_t, kStages>;

// The stage that first computed something else, of two bakes of one
// landblock, or none when their digests agree:
// - the first of terrain, info, footprints, scenes, candidates and roads
//   that differs: these read the archives and call nothing whose result
//   could differ;
// - otherwise libm, when the math library's results differ although every
//   call had the same arguments (the stage where it first shows, if any,
//   follows from it);
// - otherwise the first differing stage in bake order (with different
//   arguments, the difference began in our own arithmetic, or in a result
//   of the library that changed which calls came after it).
std::optional<Stage> first_differing_stage(const StageDigest& a, const StageDigest& b);

// The probe that keeps the digests. reset() before each landblock.
class StageDigests {
 public:
  static constexpr bool kActive = true;

  void reset() { digest_.fill(kDigestSeed); }
  const StageDigest& digest() const { return digest_; }

  void terrain(TerrainOutcome outcome, std::span<const std::uint8_t> terrain, std::span<const std::uint8_t> info);
  void footprint(std::size_t index, std::uint32_t model, const FootprintRect& rect) {
    mix(Stage::kFootprints, index);
    mix(Stage::kFootprints, model);
    mix(Stage::kFootprints, pair(rect.min_x, rect.min_y));
    mix(Stage::kFootprints, pair(rect.max_x, rect.max_y));
  }
  void heights(const std::array<float, 81>&) {}  // the terrain's bytes decide them
  void scene(const SceneEvent& e) {
    mix(Stage::kScenes,
        std::uint64_t{e.vertex} << 40 | std::uint64_t{static_cast<std::uint8_t>(e.outcome)} << 32 | e.scene_id);
  }
  void candidate(const CandidateEvent& e) {
    mix(Stage::kCandidates, key(e.id, e.on_landblock));
    mix(Stage::kCandidates, pair(e.px, e.py));
  }
  void road(CandidateId id, bool road) { mix(Stage::kRoads, key(id, road)); }
  void height(const HeightEvent& e) {
    mix(Stage::kHeights, key(e.id, e.slope_passed));
    mix(Stage::kHeights, pair(e.slope, e.z));
  }
  void rotation(const RotationEvent& e) {
    mix(Stage::kRotations, pair(e.a, e.qw));
    mix(Stage::kRotations, float_bits(e.qz));
  }
  void scale(const ScaleEvent& e) { mix(Stage::kScales, float_bits(e.scale)); }
  void overlap(const OverlapEvent& e) {
    mix(Stage::kOverlaps, std::uint64_t{e.id.vertex} << 32 | e.id.desc);
    mix(Stage::kOverlaps, std::uint64_t{static_cast<std::uint8_t>(e.decision)} << 32 | (e.index & 0xFFFFFFFFu));
    if (e.decision == OverlapDecision::kNoMesh) return;
    mix(Stage::kOverlaps, pair(e.box.min_x, e.box.min_y));
    mix(Stage::kOverlaps, pair(e.box.max_x, e.box.max_y));
  }
  void math(MathFunction f, float x, float r) {
    if (f == MathFunction::kFloorf || f == MathFunction::kSqrtf) return;
    mix_call(f);
    mix(Stage::kMath, pair(x, r));
    mix(Stage::kMathArguments, float_bits(x) << 32);
  }
  void math(MathFunction f, float y, float x, float r) {
    mix_call(f);
    mix(Stage::kMath, pair(y, x));
    mix(Stage::kMath, float_bits(r));
    mix(Stage::kMathArguments, pair(y, x));
  }
  void math(MathFunction f, double x, double y, double r) {
    mix_call(f);
    for (const double v : {x, y}) {
      mix(Stage::kMath, double_bits(v));
      mix(Stage::kMathArguments, double_bits(v));
    }
    mix(Stage::kMath, double_bits(r));
  }

 private:
  static std::uint64_t pair(float hi, float lo) { return float_bits(hi) << 32 | float_bits(lo); }
  static std::uint64_t key(CandidateId id, bool flag) {
    return std::uint64_t{id.vertex} << 32 | std::uint64_t{id.desc} << 1 | (flag ? 1u : 0u);
  }
  void mix_call(MathFunction f) {
    mix(Stage::kMath, static_cast<std::uint64_t>(f));
    mix(Stage::kMathArguments, static_cast<std::uint64_t>(f));
  }
  void mix(Stage stage, std::uint64_t word) {
    std::uint64_t& h = digest_[static_cast<std::size_t>(stage)];
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }

  StageDigest digest_{};
};

// The digest as the manifest writes it: 16 lower-case hexadecimal digits.
std::string stage_digest_hex(std::uint64_t value);

}  // namespace quillmoor::scenery_bake
