// The drift map: one square per compared landblock at its (x, y) place,
// green when identical, shading through yellow to red with the distance.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor::drift_tool {

// `values`: landblock and shade, 0 identical, up to 1 (no distance known or
// 2^24 ulps and more). `title` is shown above the grid.
std::string drift_map_svg(const std::vector<std::pair<std::uint16_t, double>>& values, const std::string& title);

}  // namespace quillmoor::drift_tool
