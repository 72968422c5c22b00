/*
 * Names the digest stages, chooses the first stage in which two bakes' digests differ, folds the
 * terrain and info files into their stages, and writes a digest as hexadecimal. The ranking has
 * three steps. First come the archive-reading stages before heights. Next comes libm, when only
 * the library's results differ. After that, the remaining stages are taken in bake order.
 */
#include "quillmoor/scenery_bake/stage_digest.h"

#include <cstring>

namespace quillmoor::scenery_bake {

namespace {

// Indexed by Stage's value, so this order must match the enum's declaration order.
constexpr const char* kStageNames[kStages] = {"terrain",    "info",     "footprints", "scenes",
                                              "candidates", "roads",    "heights",    "rotations",
                                              "scales",     "overlaps", "libm",       "libm_arguments"};

}  // namespace

const char* stage_name(Stage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }

std::optional<Stage> parse_stage(std::string_view name) {
  for (std::size_t i = 0; i < kStages; ++i) {
    if (name == kStageNames[i]) return static_cast<Stage>(i);
  }
  return std::nullopt;
}

std::optional<Stage> first_differing_stage(const StageDigest& a, const StageDigest& b) {
  const auto differs = [&](Stage s) { return a[static_cast<std::size_t>(s)] != b[static_cast<std::size_t>(s)]; };
  // The stages before kHeights call nothing whose result a library chooses, so a difference there
  // is ranked ahead of libm.
  for (std::size_t s = 0; s < static_cast<std::size_t>(Stage::kHeights); ++s) {
    if (differs(static_cast<Stage>(s))) return static_cast<Stage>(s);
  }
  // The same arguments but different results mean the library answered differently. For example,
  // cosf one ulp up with qw changed as well gives kMath, not kRotations.
  if (differs(Stage::kMath) && !differs(Stage::kMathArguments)) return Stage::kMath;
  // This loop passes kMath again, but it can only return it when the arguments also differ. That
  // case is reached only when no earlier stage from kHeights on differs.
  for (std::size_t s = static_cast<std::size_t>(Stage::kHeights); s < kStages; ++s) {
    if (differs(static_cast<Stage>(s))) return static_cast<Stage>(s);
  }
  return std::nullopt;
}

void StageDigests::terrain(TerrainOutcome outcome, std::span<const std::uint8_t> terrain,
                           std::span<const std::uint8_t> info) {
  // The outcome goes into the terrain stage only, ahead of the terrain file's length.
  mix(Stage::kTerrain, static_cast<std::uint64_t>(outcome));
  for (const auto& [stage, bytes] : {std::pair{Stage::kTerrain, terrain}, std::pair{Stage::kInfo, info}}) {
    mix(stage, bytes.size());
    // For example, bytes {1, 2, 3} mix the length 3 and then one word, 0x030201.
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
      std::uint8_t word[8] = {};
      std::memcpy(word, bytes.data() + at, std::min<std::size_t>(8, bytes.size() - at));
      std::uint64_t w = 0;
      // Little-endian order: byte 0 becomes the lowest byte, and a short tail stays zero-padded by
      // word's initializer.
      for (int k = 7; k >= 0; --k) w = w << 8 | word[k];
      mix(stage, w);
    }
  }
}

std::string stage_digest_hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  // Filled from the right, so the output is always 16 digits with leading zeros. For example, 255
  // gives "00000000000000ff".
  for (std::size_t i = 16; i-- > 0; value >>= 4) hex[i] = kDigits[value & 0xF];
  return hex;
}

}  // namespace quillmoor::scenery_bake
