/*
 * Builds lists of landblock ids, each with x in the high byte and y in the low byte. The lists are
 * the fixed ring, the ids whose terrain file a cell archive holds, and the ids and ranges a user
 * types. The ring and each range loop x outer and y inner, so the ring comes out ascending by id.
 * parse_landblocks sorts and deduplicates the whole set before returning.
 */
#include "quillmoor/world_bake/landblock_list.h"

#include <algorithm>

#include "quillmoor/common/hex.h"
#include "quillmoor/dat/landblock.h"

namespace quillmoor::world_bake {

std::vector<std::uint16_t> ring_landblocks() {
  std::vector<std::uint16_t> ids;
  // 0xA3..0xAF and 0xAE..0xBA are 13 values each, giving 13 × 13 = 169 ids.
  ids.reserve(169);
  for (unsigned x = 0xA3; x <= 0xAF; ++x) {
    for (unsigned y = 0xAE; y <= 0xBA; ++y) ids.push_back(static_cast<std::uint16_t>((x << 8) | y));
  }
  return ids;
}

std::vector<std::uint16_t> landblocks_with_terrain(const dat::DatDatabase& cell) {
  // 65,536 lookups, already in id order, cost less than a walk over every
  // entry of a large archive.
  std::vector<std::uint16_t> ids;
  // The counter is 32-bit so the loop can end after 0xFFFF; a 16-bit counter would wrap to 0 and
  // never stop.
  for (std::uint32_t lb = 0; lb <= 0xFFFF; ++lb) {
    if (cell.find(dat::terrain_file_id(static_cast<std::uint16_t>(lb))) != nullptr) {
      ids.push_back(static_cast<std::uint16_t>(lb));
    }
  }
  return ids;
}

std::optional<std::uint16_t> parse_landblock_id(std::string_view text) {
  // The "0x" prefix is stripped only when six characters remain, so "0x" alone and "0xA9B" stay as
  // they are and fail the four-digit check.
  if (text.size() == 6 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.size() != 4) return std::nullopt;
  const auto value = common::parse_hex(text, 0xFFFF);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

common::Result<std::vector<std::uint16_t>, std::string> parse_landblocks(const std::vector<std::string>& args) {
  std::vector<std::uint16_t> ids;
  for (const std::string& arg : args) {
    const auto dash = arg.find('-');
    if (dash == std::string::npos) {
      const auto id = parse_landblock_id(arg);
      if (!id) return common::Err{"'" + arg + "' is not a landblock id (four hex digits, e.g. A9B4)"};
      ids.push_back(*id);
      continue;
    }
    // With a second dash, everything after the first goes to `to`, e.g. "AFBA-B0B0", which fails
    // the length check.
    const auto from = parse_landblock_id(std::string_view(arg).substr(0, dash));
    const auto to = parse_landblock_id(std::string_view(arg).substr(dash + 1));
    if (!from || !to) return common::Err{"'" + arg + "' is not a landblock range (e.g. A3AE-AFBA)"};
    const unsigned fx = *from >> 8, fy = *from & 0xFF, tx = *to >> 8, ty = *to & 0xFF;
    // Each axis is checked on its own. For "A3AF-A4AE", x runs 0xA3 to 0xA4 but y falls from 0xAF
    // to 0xAE, so the range is refused.
    if (tx < fx || ty < fy) {
      return common::Err{"range '" + arg + "' is empty: its second corner must not lie below the first in x or y"};
    }
    for (unsigned x = fx; x <= tx; ++x) {
      for (unsigned y = fy; y <= ty; ++y) ids.push_back(static_cast<std::uint16_t>((x << 8) | y));
    }
  }
  // Sorting and then unique drops ids repeated across arguments or overlapping ranges.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace quillmoor::world_bake
