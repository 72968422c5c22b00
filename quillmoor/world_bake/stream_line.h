// The stream of a bake (quillmoor-bake --stream): every landblock's
// placement lines in one file, each led by the landblock it belongs to,
//
//   {"landblock":"0xA9B4","obj_id":"0x0100002A","x":...,"source_obj_idx":0}
//
// that is a placement line (either format) with "landblock" as its first
// member. Landblocks without placements have no line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmoor/scenery_bake/bake.h"

namespace quillmoor::world_bake {

// `line`, a placement line, with "landblock":"0x{:04X}" as its first member.
std::string stream_line(std::uint16_t landblock, std::string_view line);

// The six-decimal stream line of a placement, with its line feed, appended
// to `text` without a string per line.
void append_stream_line(std::string& text, std::uint16_t landblock, const scenery_bake::SceneryPlacement& placement);

// A stream line taken apart: its landblock and the placement line it leads.
struct StreamLine {
  std::uint16_t landblock = 0;
  std::string line;
};

// Every line of `lines` (placement lines, each with its line feed, as a
// line file holds them) as a stream line of `landblock`, appended to `text`.
void append_stream_lines(std::string& text, std::uint16_t landblock, std::string_view lines);

// The landblock and placement line of a stream line; nothing when `line`
// does not begin with {"landblock":"0xXXXX", followed by a member.
std::optional<StreamLine> parse_stream_line(std::string_view line);

}  // namespace quillmoor::world_bake
