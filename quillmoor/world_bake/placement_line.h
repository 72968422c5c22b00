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
std::string placement_line(const bake::SceneryPlacement& placement);

// The members of placement_line without its braces, appended to `text`:
// "obj_id":"0x0100002A","x":...,"source_obj_idx":0. For writers that lead
// each line with members of their own, without a string per line.
void append_placement_members(std::string& text, const bake::SceneryPlacement& placement);

}  // namespace quillmoor::world_bake
