// One JSON line per placed scenery object.
#pragma once

#include <string>

#include "quillmoor/scenery_bake/bake.h"

namespace quillmoor::world_bake {

// A float with exactly six decimals, correctly rounded from its exact
// value (ties to even); both zeros print as 0.000000, a negative value that
// rounds to zero keeps its minus sign, non-finite values print as NaN, inf
// and -inf.
std::string format_fixed6(float value);

// {"obj_id":"0x0100002A","x":...,"source_obj_idx":0}
std::string placement_line(const scenery_bake::SceneryPlacement& placement);

// The members of placement_line without its braces, appended to `text`:
// "obj_id":"0x0100002A","x":...,"source_obj_idx":0. For writers that lead
// each line with members of their own, without a string per line.
void append_placement_members(std::string& text, const scenery_bake::SceneryPlacement& placement);

// A float as the shortest decimal that reads back to the same 32-bit float
// (std::to_chars), so that no bit is lost: negative zero is -0, and the
// non-finite values are the JSON strings "NaN", "inf" and "-inf" (quoted,
// since they are no JSON numbers).
std::string format_exact(float value);

// placement_line with every float written by format_exact: the same keys
// in the same order, the same obj_id and counters.
std::string placement_line_exact(const scenery_bake::SceneryPlacement& placement);

// How a bake's floats are written: six decimals (twinrun's lines) or exact.
enum class LineFormat { kFixed6, kExact };

const char* line_format_name(LineFormat format);  // "fixed6" or "exact"

std::string render_placement(const scenery_bake::SceneryPlacement& placement, LineFormat format);

}  // namespace quillmoor::world_bake
