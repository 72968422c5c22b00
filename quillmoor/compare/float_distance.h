// How far apart two floats of two bakes are, in units in the last place of
// a 32-bit float, when either side may have been written with six decimals
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::compare {

// The distance between two floats in units in the last place: how many
// floats lie between them plus one (0 for equal values and for the two zeros).
std::uint64_t ulp_distance(float a, float b);

// The least distance, in ulps, between any two floats the two texts can
// stand for: the exact distance when both are exact, a lower bound (never
// below 1 for texts that differ) when either has six decimals.
struct Distance {
  std::uint64_t ulps = 0;
  bool at_least = false;
  bool not_a_number = false;  // one side is NaN or infinite, no distance
};
Distance float_distance(const world_bake::LineMember& a, bool a_six_decimals, const world_bake::LineMember& b,
                        bool b_six_decimals);

// Keeps the larger of `largest` and `d` in `largest`; a distance that is no
// number counts only while nothing else is known.
void keep_largest(std::optional<Distance>& largest, const Distance& d);

std::string describe(const Distance& d);  // "1 ulp", "37 ulps", "at least 2 ulps", "not comparable"

}  // namespace quillmoor::compare
