// One JSON line per placed scenery object.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/result.h"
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

// The line of `placement` in `format` and a line feed, appended to `text`.
void append_placement_line(std::string& text, const scenery_bake::SceneryPlacement& placement, LineFormat format);

// --- Reading lines back ------------------------------------------------------

// The keys of a placement line, in order, and whether each holds a float.
inline constexpr std::string_view kPlacementKeys[] = {
    "obj_id", "x", "y", "z", "qw", "qx", "qy", "qz", "scale", "source_cell_x", "source_cell_y", "source_obj_idx"};
bool is_float_key(std::string_view key);

// One member of a line as written: its key and its value's text (a
// string's content, unescaped, without the quotes).
struct LineMember {
  std::string key;
  std::string value;
  bool quoted = false;
};

// The members of a line in order, when it is a JSON object whose members
// are all strings or numbers, the six-decimal format's bare NaN, inf and
// -inf included; nothing otherwise.
std::optional<std::vector<LineMember>> line_members(std::string_view line);

// True when every float member has exactly six decimals (or is a bare
// non-finite word): a six-decimal line, whose values only lie within half
// a millionth of what they show.
bool has_six_decimals(const std::vector<LineMember>& members);

// A float member's value read back: the nearest float to its text, the
// non-finite words ("NaN", "inf", "-inf", bare or as strings) as what
// they name; nothing for anything else.
std::optional<float> member_float(const LineMember& member);

struct ReadPlacement {
  scenery_bake::SceneryPlacement placement;
  LineFormat format = LineFormat::kFixed6;
};

// The placement a line of either format stands for: an exact line gives
// back every bit (but a NaN's payload), a six-decimal line the float
// nearest to each number (and for -0.000000, which stands for a negative
// value that rounds to zero, the negative float nearest to zero), so that
// it writes the same line again. The error says what is wrong with the line.
common::Result<ReadPlacement, std::string> read_placement_line(std::string_view line);

}  // namespace quillmoor::world_bake
