/*
 * Maps the math-library functions to and from their names, gives each one's arity and whether it
 * works in doubles, and names scene outcomes and overlap decisions for traces. The name table is
 * indexed by the enum's value, and parse_math_function searches it in order. evaluate re-runs a
 * recorded call from raw bits with this process's library. Floats are narrowed from the low 32
 * bits, and the result comes back as bits, so a MathCall's stored result can be compared bit for
 * bit.
 */
#include "quillmoor/scenery_bake/probe.h"

#include <cmath>

namespace quillmoor::scenery_bake {

namespace {

// Indexed by MathFunction's value, so this order must match the enum's declaration order, and its
// size must match kMathFunctions.
constexpr const char* kMathNames[kMathFunctions] = {"sinf", "cosf", "atan2f", "atanf", "sqrtf", "floorf", "pow"};

// A float's bits sit in the low 32 bits of the word; any upper bits are dropped by the narrowing
// cast.
float as_float(std::uint64_t bits) { return std::bit_cast<float>(static_cast<std::uint32_t>(bits)); }
double as_double(std::uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

const char* math_function_name(MathFunction function) { return kMathNames[static_cast<std::size_t>(function)]; }

std::optional<MathFunction> parse_math_function(std::string_view name) {
  for (std::size_t i = 0; i < kMathFunctions; ++i) {
    // Exact, case-sensitive match, so "sin" gives nullopt while "sinf" gives kSinf.
    if (name == kMathNames[i]) return static_cast<MathFunction>(i);
  }
  return std::nullopt;
}

int math_arity(MathFunction function) {
  return function == MathFunction::kAtan2f || function == MathFunction::kPow ? 2 : 1;
}

bool math_is_double(MathFunction function) { return function == MathFunction::kPow; }

// One-argument functions ignore arg1. For example, kSqrtf with float_bits(9.0f) gives
// float_bits(3.0f), and kPow with the double bits of 2.0 and 10.0 gives those of 1024.0.
std::uint64_t evaluate(MathFunction function, std::uint64_t arg0, std::uint64_t arg1) {
  // Called through these volatile pointers, the library's own functions
  // run: the compiler can neither fold a call nor use an instruction of
  // its own in its place.
  static float (*volatile const sin_f)(float) = ::sinf;
  static float (*volatile const cos_f)(float) = ::cosf;
  static float (*volatile const atan2_f)(float, float) = ::atan2f;
  static float (*volatile const atan_f)(float) = ::atanf;
  static float (*volatile const sqrt_f)(float) = ::sqrtf;
  static float (*volatile const floor_f)(float) = ::floorf;
  static double (*volatile const pow_d)(double, double) = ::pow;
  switch (function) {
    case MathFunction::kSinf: return float_bits(sin_f(as_float(arg0)));
    case MathFunction::kCosf: return float_bits(cos_f(as_float(arg0)));
    case MathFunction::kAtan2f: return float_bits(atan2_f(as_float(arg0), as_float(arg1)));
    case MathFunction::kAtanf: return float_bits(atan_f(as_float(arg0)));
    case MathFunction::kSqrtf: return float_bits(sqrt_f(as_float(arg0)));
    case MathFunction::kFloorf: return float_bits(floor_f(as_float(arg0)));
    case MathFunction::kPow: return double_bits(pow_d(as_double(arg0), as_double(arg1)));
  }
  // Reached only for a value outside the enumerators, which then yields the bits 0.
  return 0;
}

const char* scene_outcome_name(SceneOutcome outcome) {
  switch (outcome) {
    case SceneOutcome::kChosen: return "chosen";
    case SceneOutcome::kTerrainType: return "terrain type out of range";
    case SceneOutcome::kSceneIndex: return "scene index out of range";
    case SceneOutcome::kSceneType: return "scene type out of range";
    case SceneOutcome::kNoSceneIds: return "no scene ids";
    case SceneOutcome::kNoDescriptors: return "no descriptors";
  }
  // Returned only for a value outside the enumerators.
  return "?";
}

const char* overlap_decision_name(OverlapDecision decision) {
  switch (decision) {
    case OverlapDecision::kPlaced: return "placed";
    case OverlapDecision::kFootprint: return "footprint";
    case OverlapDecision::kEarlier: return "earlier";
    case OverlapDecision::kNoMesh: return "no mesh";
  }
  return "?";
}

}  // namespace quillmoor::scenery_bake
