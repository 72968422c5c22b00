// The drift map: one square per compared landblock at its (x, y) place,
// green when identical, shading through yellow to red with the distance,
// grey where neither input holds the landblock; the landblock ids along
// the bottom (x) and at the left (y), as many as fit; the title wrapped to
// the picture's width; a legend of every colour.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::drift_tool {

// The colour of a shade: "#3caa50" for 0 (identical), then from yellow
// "#f0dc28" (just above 0) to red "#f00028" (1), "#rrggbb".
std::string drift_colour(double shade);

// `values`: landblock and shade, 0 identical, up to 1 (no distance known or
// 2^24 ulps and more). `title` is shown above the grid.
std::string drift_map_svg(const std::vector<std::pair<std::uint16_t, double>>& values, const std::string& title);

}  // namespace quillmoor::drift_tool
