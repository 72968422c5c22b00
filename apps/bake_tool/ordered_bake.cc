/*
 * Parses and names bake orders, turns an order into a sequence of positions, and bakes landblocks
 * in that sequence while handing results to the sink strictly in id order. Each result lands in
 * the slot for its position. A handed counter walks the slots from position 0 and passes each
 * result on once it and all earlier ones exist. With one thread or one landblock, the caller bakes
 * and hands over in a single loop with one pair of caches. Otherwise workers claim sequence
 * entries under a mutex and signal a condition variable, and the caller waits for each position in
 * turn. A false from the sink ends the handing over, and with threads it also ends further claims.
 */
#include "apps/bake_tool/ordered_bake.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/model_caches.h"

namespace quillmoor::bake_tool {

Result<BakeOrder, std::string> parse_bake_order(std::string_view text) {
  BakeOrder order;
  if (text == "id") return order;
  if (text == "reverse") {
    order.kind = BakeOrder::Kind::kReverse;
    return order;
  }
  constexpr std::string_view kShuffle = "shuffle:";
  if (text.substr(0, kShuffle.size()) == kShuffle) {
    const std::string_view digits = text.substr(kShuffle.size());
    // from_chars reads plain decimal digits into the 64-bit seed, with no sign or spaces allowed.
    // "shuffle:" alone, trailing text as in "shuffle:12x", and values above 2^64-1 all fall
    // through to the error.
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), order.seed);
    if (!digits.empty() && parsed.ec == std::errc() && parsed.ptr == digits.data() + digits.size()) {
      order.kind = BakeOrder::Kind::kShuffle;
      return order;
    }
  }
  return Err{"--bake-order takes id, reverse or shuffle:SEED, not '" + std::string(text) + "'"};
}

std::string bake_order_name(const BakeOrder& order) {
  switch (order.kind) {
    case BakeOrder::Kind::kId: return "id";
    case BakeOrder::Kind::kReverse: return "reverse";
    case BakeOrder::Kind::kShuffle: return "shuffle:" + std::to_string(order.seed);
  }
  // This line is reached only if kind holds a value outside the three enumerators.
  return "id";
}

std::vector<std::size_t> bake_sequence(std::size_t count, const BakeOrder& order) {
  std::vector<std::size_t> sequence(count);
  for (std::size_t i = 0; i < count; ++i) sequence[i] = i;
  if (order.kind == BakeOrder::Kind::kReverse) std::reverse(sequence.begin(), sequence.end());
  if (order.kind == BakeOrder::Kind::kShuffle) {
    std::mt19937_64 random(order.seed);
    // The shuffle works from the back: for count 3, i=3 swaps position 2 with position random()%3,
    // then i=2 swaps position 1 with position random()%2, and position 0 gets whatever is left.
    for (std::size_t i = count; i > 1; --i) std::swap(sequence[i - 1], sequence[random() % i]);
  }
  return sequence;
}

namespace {

struct Worker {
  world_bake::SceneCache scenes;
  world_bake::MeshCache meshes;

  BakedLandblock bake(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                      std::uint16_t landblock, const BakeSettings& settings, world_bake::LineFormat format) {
    const world_bake::LandblockBake baked = world_bake::bake_one_landblock(
        region, portal, cell, scenes, meshes, landblock, settings.bilinear_with_slope);
    BakedLandblock out;
    out.landblock = landblock;
    out.placements = baked.placements.size();
    out.terrain = baked.terrain_status;
    out.lines.reserve(baked.placements.size());
    for (const auto& p : baked.placements) out.lines.push_back(world_bake::render_placement(p, format));
    if (settings.tiles) out.tile = make_tile(region, baked);
    if (settings.finish) settings.finish(out, baked.placements);
    return out;
  }
};

}  // namespace

void bake_reordered(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                    std::span<const std::uint16_t> landblocks, const BakeSettings& settings,
                    world_bake::LineFormat format, const BakeOrder& order, const Sink& sink) {
  const std::size_t n = landblocks.size();
  const std::vector<std::size_t> sequence = bake_sequence(n, order);
  // Results wait here, by id position, until every earlier one is handed over.
  std::vector<std::optional<BakedLandblock>> slots(n);
  std::size_t handed = 0;

  // A slot is handed over as soon as every slot before it is filled. With reverse order, nothing
  // reaches the sink until position 0 is baked last, and then all n results go out in one pass.
  if (settings.threads <= 1 || n <= 1) {
    Worker worker;
    for (const std::size_t i : sequence) {
      slots[i] = worker.bake(region, portal, cell, landblocks[i], settings, format);
      for (; handed < n && slots[handed]; ++handed) {
        const bool go_on = sink(std::move(*slots[handed]));
        // reset empties the slot so the moved-from result does not stay allocated until the end.
        slots[handed].reset();
        if (!go_on) return;
      }
    }
    return;
  }

  std::mutex mutex;
  std::condition_variable ready;
  std::size_t next = 0;  // the next position of `sequence` to claim
  bool stop = false;
  const auto work = [&] {
    Worker worker;
    for (;;) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        if (stop || next >= n) return;
        i = sequence[next++];
      }
      BakedLandblock baked = worker.bake(region, portal, cell, landblocks[i], settings, format);
      {
        std::lock_guard lock(mutex);
        // Storing under the mutex pairs with the caller's wait predicate, so a notify sent after
        // unlocking cannot be missed.
        slots[i] = std::move(baked);
      }
      ready.notify_all();
    }
  };
  std::vector<std::thread> pool;
  // There are never more threads than landblocks, because each thread claims one landblock at a
  // time.
  const std::size_t threads = std::min<std::size_t>(settings.threads, n);
  for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
  for (; handed < n; ++handed) {
    BakedLandblock baked;
    {
      std::unique_lock lock(mutex);
      ready.wait(lock, [&] { return slots[handed].has_value(); });
      baked = std::move(*slots[handed]);
      slots[handed].reset();
    }
    // Once stop is set, workers finish only the landblock they hold and then return, so the joins
    // wait at most for those bakes. Their results stay in slots that are never handed over.
    if (!sink(std::move(baked))) {
      std::lock_guard lock(mutex);
      stop = true;
      break;
    }
  }
  for (auto& t : pool) t.join();
}

}  // namespace quillmoor::bake_tool
