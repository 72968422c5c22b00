// Two traces of a bake (scenery_bake/bake_trace.h) side by side: the first
// step that computed something else, with both values and how far apart
// they are. When it is a call of the math library with the same arguments
// on both sides, the library is where the bakes part.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmoor/compare/float_distance.h"
#include "quillmoor/scenery_bake/bake_trace.h"

namespace quillmoor::compare {

struct TraceFieldDiff {
  std::string field;                 // "out.qw", "in.args[0]", "out.heights[17]"
  std::string a, b;                  // the values as the traces write them ("(absent)" when one lacks it)
  std::optional<Distance> distance;  // for floats and doubles
};

struct TraceDifference {
  // The lines that differ; one is absent when the other trace ends first.
  std::optional<scenery_bake::TraceLine> a, b;
  std::vector<TraceFieldDiff> fields;
  // A math call whose arguments are the same on both sides and whose
  // result is not.
  bool math_library = false;
};

struct TraceComparison {
  std::size_t lines_a = 0, lines_b = 0;
  std::optional<TraceDifference> first;  // none when the traces are the same
};

TraceComparison compare_traces(std::span<const scenery_bake::TraceLine> a, std::span<const scenery_bake::TraceLine> b);

// The distance between two doubles in units in their last place.
std::uint64_t ulp_distance_double(double a, double b);

}  // namespace quillmoor::compare
