/*
 * Parses the --bake-order option into a BakeOrder and gives back its canonical spelling, so
 * shuffle:007 is named shuffle:7. It also turns an order into a permutation of landblock positions
 * that depends only on the kind and the seed.
 */
#include "quillmoor/world_bake/bake_order.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace quillmoor::world_bake {

common::Result<BakeOrder, std::string> parse_bake_order(std::string_view text) {
  BakeOrder order;
  // A default BakeOrder is already kId with seed 0.
  if (text == "id") return order;
  if (text == "reverse") {
    order.kind = BakeOrder::Kind::kReverse;
    return order;
  }
  constexpr std::string_view kShuffle = "shuffle:";
  if (text.substr(0, kShuffle.size()) == kShuffle) {
    const std::string_view digits = text.substr(kShuffle.size());
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), order.seed);
    // These checks send shuffle:, shuffle:12x and shuffle:-1 to the usage error, because unsigned
    // from_chars rejects a minus sign. A value above 2^64-1 reports result_out_of_range.
    if (!digits.empty() && parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) {
      order.kind = BakeOrder::Kind::kShuffle;
      return order;
    }
  }
  return common::Err{"--bake-order takes id, reverse or shuffle:SEED, not '" + std::string(text) + "'"};
}

std::string bake_order_name(const BakeOrder& order) {
  switch (order.kind) {
    case BakeOrder::Kind::kId: return "id";
    case BakeOrder::Kind::kReverse: return "reverse";
    case BakeOrder::Kind::kShuffle: return "shuffle:" + std::to_string(order.seed);
  }
  // Reached only for a value outside the three enumerators.
  return "id";
}

std::vector<std::size_t> bake_sequence(std::size_t count, const BakeOrder& order) {
  std::vector<std::size_t> sequence(count);
  for (std::size_t i = 0; i < count; ++i) sequence[i] = i;
  if (order.kind == BakeOrder::Kind::kReverse) std::reverse(sequence.begin(), sequence.end());
  if (order.kind == BakeOrder::Kind::kShuffle) {
    std::mt19937_64 random(order.seed);
    // i runs from count down to 2, swapping slot i-1 with a slot drawn from 0..i-1. For count 3,
    // slot 2 swaps with random()%3, then slot 1 with random()%2. Counts of 0 or 1 skip the loop.
    for (std::size_t i = count; i > 1; --i)
      std::swap(sequence[i - 1], sequence[static_cast<std::size_t>(random() % i)]);
  }
  return sequence;
}

}  // namespace quillmoor::world_bake
