// Lists of landblocks: twinrun's ring, the landblocks an archive has terrain
// for, and the ids and ranges a user writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/result.h"
#include "quillmoor/dat/archive.h"

namespace quillmoor::world_bake {

// The 169 landblocks of the ring: x 0xA3..0xAF outer, y 0xAE..0xBA inner.
std::vector<std::uint16_t> ring_landblocks();

// The landblocks whose terrain file the cell archive holds, in id order.
std::vector<std::uint16_t> landblocks_with_terrain(const dat::DatDatabase& cell);

// A landblock id of exactly four hexadecimal digits, "0x" optional: "A9B4",
// "0xa9b4". "A9B" is refused, not read as 0A9B.
std::optional<std::uint16_t> parse_landblock_id(std::string_view text);

// Landblock arguments: single ids (parse_landblock_id) and ranges
// "A3AE-AFBA", the rectangle of x 0xA3..0xAF and y 0xAE..0xBA. The result
// is sorted by id (x-major, as the ring) without repeats; the error names
// the argument that is neither.
common::Result<std::vector<std::uint16_t>, std::string> parse_landblocks(const std::vector<std::string>& args);

}  // namespace quillmoor::world_bake
