// Bakes landblocks in a chosen order (id order, reversed, or shuffled by a
// seed) and hands the results over in id order, so that the output shows
// whether the caches' filling order reaches the placements. Lines are
// rendered in either format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/bake_tool/parallel_bake.h"
#include "quillmoor/common/result.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::bake_tool {

struct BakeOrder {
  enum class Kind { kId, kReverse, kShuffle };
  Kind kind = Kind::kId;
  std::uint64_t seed = 0;  // kShuffle only
};

// "id", "reverse" or "shuffle:SEED" (SEED a decimal number); the error
// names the text.
Result<BakeOrder, std::string> parse_bake_order(std::string_view text);
std::string bake_order_name(const BakeOrder& order);

// The positions 0..count-1 in the order they are baked. A shuffle is a
// Fisher-Yates shuffle driven by std::mt19937_64 (whose sequence the
// standard fixes), so a seed gives the same order everywhere.
std::vector<std::size_t> bake_sequence(std::size_t count, const BakeOrder& order);

// Bakes `landblocks` (in id order) in the sequence `order` gives and hands
// each result to `sink` in id order, as soon as every earlier one is there.
// With one thread all landblocks share one pair of caches on the caller's
// thread; with more, each worker has its own pair and takes the next
// landblock of the sequence. BakeSettings::tiles and ::finish are honoured;
// the lines are in `format`.
void bake_reordered(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                    std::span<const std::uint16_t> landblocks, const BakeSettings& settings,
                    world_bake::LineFormat format, const BakeOrder& order, const Sink& sink);

}  // namespace quillmoor::bake_tool
