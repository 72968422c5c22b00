// What a landblock's bake can tell about each of its steps, to a probe that
// wants to know: the stage digests, the traces and the record of the math
// library's calls are probes. The bake is a template on its probe, and
// NoProbe, whose methods are empty, makes the bake that runs without one:
// that bake is exactly what it was before probes existed.
//
// The events, in the order of the bake:
//   terrain      the terrain and info files as read (their bytes), or why not
//   footprint    each building's footprint
//   heights      the landblock's height grid
//   scene        per vertex: the scene chosen, or why none
//   candidate    per descriptor kept by the frequency and skip tests: its
//                position after the displacement and the quarter turn, and
//                whether it lies on the landblock
//   road         per candidate on the landblock: the road test
//   height       per candidate off the road: the slope and the slope test
//                (slope mode), the height
//   rotation     the angle and the quaternion
//   scale        the scale
//   overlap      the mesh, the box and the overlap decision
//   math         every call of the math library, wherever it is made
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quillmoor/scenery_bake/bake.h"

namespace quillmoor::scenery_bake {

// The math-library functions the bake calls. Their results are taken as
// the library gives them, so they are where two machines can part.
enum class MathFunction : std::uint8_t { kSinf, kCosf, kAtan2f, kAtanf, kSqrtf, kFloorf, kPow };
inline constexpr std::size_t kMathFunctions = 7;

// "sinf", "cosf", "atan2f", "atanf", "sqrtf", "floorf", "pow".
const char* math_function_name(MathFunction function);
std::optional<MathFunction> parse_math_function(std::string_view name);
// How many arguments the function takes (2 for atan2f and pow) and whether
// its arguments and result are doubles (pow) rather than floats.
int math_arity(MathFunction function);
bool math_is_double(MathFunction function);

// One call: the arguments' and the result's bits (a float's in the low 32
// bits). atan2f(y, x) has arg0 = y, arg1 = x; pow(x, y) has arg0 = x.
struct MathCall {
  MathFunction function = MathFunction::kSinf;
  std::uint64_t arg0 = 0, arg1 = 0, result = 0;

  friend bool operator==(const MathCall&, const MathCall&) = default;
};

// The call evaluated with this process's math library: its result's bits.
std::uint64_t evaluate(MathFunction function, std::uint64_t arg0, std::uint64_t arg1);

inline std::uint64_t float_bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline std::uint64_t double_bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// Why a vertex contributes no candidates, or that it does.
enum class SceneOutcome : std::uint8_t {
  kChosen,         // a scene with descriptors
  kTerrainType,    // the terrain type is out of range
  kSceneIndex,     // the scene index is out of range for the terrain type
  kSceneType,      // the scene type is out of range
  kNoSceneIds,     // the scene type names no scene
  kNoDescriptors,  // the chosen scene is missing or holds no descriptors
};
const char* scene_outcome_name(SceneOutcome outcome);

// How a candidate with a mesh ended: placed, or dropped by a building's
// footprint or an earlier placement (`index` says which).
enum class OverlapDecision : std::uint8_t { kPlaced, kFootprint, kEarlier, kNoMesh };
const char* overlap_decision_name(OverlapDecision decision);

// Why a landblock's terrain could or could not be used, as the bake saw it.
enum class TerrainOutcome : std::uint8_t { kPresent, kMissing, kUnreadable };

// The descriptor a candidate comes from: vertex i (x major) and its
// position j in the scene's list.
struct CandidateId {
  std::uint32_t vertex = 0;
  std::uint32_t desc = 0;
};

struct SceneEvent {
  std::uint32_t vertex;
  std::uint16_t word;
  SceneOutcome outcome;
  double pick;               // ids * noise, when there are ids
  std::uint32_t scene_id;    // when chosen (or the scene without descriptors)
  const VertexNoise* noise;  // when there are ids
};

struct CandidateEvent {
  CandidateId id;
  const dat::ObjectDesc* desc;
  double noise_x, noise_y;   // the displacement noises (0 when not displaced)
  float x, y;                // after the displacement
  float turned_x, turned_y;  // after the quarter turn
  float px, py;              // on the landblock
  bool on_landblock;
};

struct HeightEvent {
  CandidateId id;
  bool slope_mode;
  float slope;        // slope mode only
  bool slope_passed;  // slope mode only
  float z;            // when it passed
};

struct RotationEvent {
  CandidateId id;
  float max_rotation;
  double noise;  // 0 when the descriptor does not turn
  float a, qw, qz;
};

struct ScaleEvent {
  CandidateId id;
  float min_scale, max_scale;
  double noise;  // 0 when min and max are equal
  float scale;
};

struct OverlapEvent {
  CandidateId id;
  std::uint32_t obj_id;
  std::size_t points;  // of the mesh (0 without one)
  FootprintRect box;   // when there is a mesh
  OverlapDecision decision;
  std::size_t index;  // of the footprint or the earlier placement that blocked it
};

// The probe of the bake that runs without one: every event is ignored and
// the compiler leaves nothing of it.
struct NoProbe {
  static constexpr bool kActive = false;
  void terrain(TerrainOutcome, std::span<const std::uint8_t>, std::span<const std::uint8_t>) {}
  void footprint(std::size_t, std::uint32_t, const FootprintRect&) {}
  void heights(const std::array<float, 81>&) {}
  void scene(const SceneEvent&) {}
  void candidate(const CandidateEvent&) {}
  void road(CandidateId, bool) {}
  void height(const HeightEvent&) {}
  void rotation(const RotationEvent&) {}
  void scale(const ScaleEvent&) {}
  void overlap(const OverlapEvent&) {}
  void math(MathFunction, float, float) {}
  void math(MathFunction, float, float, float) {}
  void math(MathFunction, double, double, double) {}
};

}  // namespace quillmoor::scenery_bake
