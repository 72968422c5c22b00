// The order in which landblocks are baked: id order, reversed, or
// shuffled by a seed. The results are written in id order whatever it is,
// so that the output shows whether the caches' filling order reaches the
// placements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/result.h"

namespace quillmoor::world_bake {

struct BakeOrder {
  enum class Kind { kId, kReverse, kShuffle };
  Kind kind = Kind::kId;
  std::uint64_t seed = 0;  // kShuffle only
};

// "id", "reverse" or "shuffle:SEED" (SEED a decimal number); the error
// names the text.
common::Result<BakeOrder, std::string> parse_bake_order(std::string_view text);
std::string bake_order_name(const BakeOrder& order);

// The positions 0..count-1 in the order they are baked. A shuffle is a
// Fisher-Yates shuffle driven by std::mt19937_64 (whose sequence the
// standard fixes), so a seed gives the same order everywhere.
std::vector<std::size_t> bake_sequence(std::size_t count, const BakeOrder& order);

}  // namespace quillmoor::world_bake
