// The picture of a bake: an SVG of the baked landblocks, north up, 192
// units per landblock, their ids along the bottom (x) and the left (y) and
// their borders drawn. Terrain cells are shaded by height on a green to
// grey ramp (the legend gives the rounded lowest and highest height in the
// archive's height units), the cells the bake treats as road are brown,
// building footprints are outlined, every placement is a small circle
// coloured by its model, and a legend explains it all. The eight models
// with the most placements have an Okabe-Ito colour each, named by id and
// kind (the archives hold no model names); the others share white.
//
// Large areas are simplified so that the file stays small: beyond
// kFullDetailLandblocks each landblock is one shaded square without roads,
// and beyond kMaxMarks placements (or kMaxFootprints footprints) those are
// left out, which the legend says.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quillmoor/world_bake/map_tile.h"

namespace quillmoor::bake_tool {

inline constexpr std::size_t kFullDetailLandblocks = 1024;
inline constexpr std::size_t kMaxMarks = 60000;
inline constexpr std::size_t kMaxFootprints = 20000;

inline constexpr std::size_t kModelColours = 8;

// The colour of the model of rank `rank` (0 for the most placements), as
// "#rrggbb"; white from kModelColours on.
std::string model_colour(std::size_t rank);

// "0x01000001 graphics object", "0x02000005 setup", else the id alone.
std::string model_name(std::uint32_t obj_id);

// The colour of a height between `low` and `high` on the terrain ramp.
std::string height_colour(float height, float low, float high);

// The whole document; `title` heads the legend.
std::string render_map(std::span<const world_bake::MapTile> tiles, const std::string& title);

}  // namespace quillmoor::bake_tool
