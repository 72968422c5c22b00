#include "quillmoor/world_bake/parallel_bake.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/model_caches.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::world_bake {

namespace {

// Landblocks claimed at once: up to 32, enough that claiming and handing
// over cost nothing next to the bake, but at most an eighth of a thread's
// share so that the work spreads evenly, and fewer with many threads so
// that the landblocks in flight stay about 512.
std::size_t chunk_size(std::size_t landblocks, std::size_t threads) {
  return std::max<std::size_t>(1, std::min({std::size_t{32}, 256 / threads, landblocks / (threads * 8)}));
}

// One thread's baker, and the results it renders from each bake.
struct Worker {
  Worker(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell)
      : baker(region, portal, cell) {}

  Baker baker;
  scenery_bake::StageDigests digests;
  scenery_bake::RecordingProbe recorder;

  // The bake, with the probe the settings ask for (none for the output
  // alone), its records in `out`.
  const LandblockBake& probed(std::uint16_t landblock, const BakeSettings& settings, BakedLandblock& out) {
    const bool slope = settings.bilinear_with_slope;
    if (!settings.stage_digests && !settings.trace && !settings.math_calls) return baker.bake(landblock, slope);
    digests.reset();
    if (!settings.trace && !settings.math_calls) {
      const LandblockBake& baked = baker.bake(landblock, slope, digests);
      out.stages = digests.digest();
      return baked;
    }
    recorder.landblock = landblock;
    recorder.digests = settings.stage_digests ? &digests : nullptr;
    recorder.trace = settings.trace ? &out.trace : nullptr;
    recorder.math_calls = settings.math_calls ? &out.math_calls : nullptr;
    const LandblockBake& baked = baker.bake(landblock, slope, recorder);
    if (settings.stage_digests) out.stages = digests.digest();
    return baked;
  }

  // Bakes into `out`, whose lists and text keep their memory from the
  // landblock it held before.
  void bake(const dat::Region& region, std::uint16_t landblock, const BakeSettings& settings, BakedLandblock& out) {
    out.stages.reset();
    out.trace.clear();
    out.math_calls.clear();
    const LandblockBake& baked = probed(landblock, settings, out);
    out.landblock = landblock;
    out.placements = baked.placements.size();
    out.terrain = baked.terrain_status;
    out.content.clear();
    out.content_sha256.clear();
    if (settings.content) {
      out.content.reserve(baked.placements.size() * 256);
      for (const auto& p : baked.placements) append_placement_line(out.content, p, settings.format);
    }
    out.lines.clear();
    if (settings.lines) {
      out.lines.reserve(baked.placements.size());
      for (const auto& p : baked.placements) out.lines.push_back(render_placement(p, settings.format));
    }
    out.tile.reset();
    if (settings.tiles) out.tile = make_tile(region, baked);
    out.text.clear();
    if (settings.finish) settings.finish(out, baked);
  }
};

// The results of one chunk, waiting for the sink: the first `count`
// entries, of which `handed` went to the sink. The entries stay for the
// chunks that use the slot later, so that their memory goes round instead
// of from one thread's heap to the other's.
// Slots lie on cache lines of their own: a worker fills one while the
// calling thread empties the one before.
struct alignas(64) Slot {
  std::atomic<bool> ready{false};
  std::size_t count = 0;
  std::size_t handed = 0;
  std::vector<BakedLandblock> results;
};

}  // namespace

void bake_in_order(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                   std::span<const std::uint16_t> landblocks, const BakeSettings& settings, const Sink& sink) {
  const std::size_t n = landblocks.size();
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(settings.threads, n));
  const bool list_order = settings.order.kind == BakeOrder::Kind::kId;
  if (threads == 1 && list_order) {
    Worker worker(region, portal, cell);
    BakedLandblock baked;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + 1 < n) prefetch_landblock(cell, landblocks[i + 1]);
      worker.bake(region, landblocks[i], settings, baked);
      if (!sink(std::move(baked))) return;
    }
    return;
  }
  if (n == 0) return;

  // The bake sequence, and where in it each list position comes: position p
  // is baked as entry place[p] % chunk of chunk place[p] / chunk.
  const std::vector<std::size_t> sequence = bake_sequence(n, settings.order);
  std::vector<std::size_t> place(n);
  for (std::size_t k = 0; k < n; ++k) place[sequence[k]] = k;

  const std::size_t chunk = chunk_size(n, threads);
  const std::size_t chunks = (n + chunk - 1) / chunk;
  // In list order chunk c uses slot c % window and may only be claimed once
  // chunk c - window was handed over: each worker may bake one chunk while
  // another waits for the sink, and the calling thread one more. In any
  // other order a chunk's results may wait for the one baked last, so each
  // chunk has a slot of its own.
  const std::size_t window = list_order ? 2 * threads + 2 : chunks;
  std::vector<Slot> slots(std::min(window, chunks));
  std::atomic<std::size_t> next{0};    // the next chunk to claim
  std::atomic<std::size_t> handed{0};  // chunks handed to the sink, in list order; all of them once it stops
  std::atomic<bool> stop{false};

  const auto bake_chunk = [&](Worker& worker, std::size_t c) {
    Slot& slot = slots[c % window];
    const std::size_t begin = c * chunk;
    const std::size_t end = std::min(n, begin + chunk);
    if (slot.results.size() < end - begin) slot.results.resize(end - begin);
    std::size_t count = 0;
    for (std::size_t k = begin; k < end && !stop.load(std::memory_order_relaxed); ++k) {
      if (k + 1 < end) prefetch_landblock(cell, landblocks[sequence[k + 1]]);
      worker.bake(region, landblocks[sequence[k]], settings, slot.results[count++]);
    }
    slot.count = count;
    slot.handed = 0;
    slot.ready.store(true, std::memory_order_release);
    slot.ready.notify_one();
  };

  const auto work = [&] {
    Worker worker(region, portal, cell);
    for (;;) {
      const std::size_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      for (std::size_t h = handed.load(std::memory_order_acquire); c >= h + window;
           h = handed.load(std::memory_order_acquire)) {
        handed.wait(h, std::memory_order_acquire);
      }
      if (stop.load(std::memory_order_relaxed)) return;
      bake_chunk(worker, c);
    }
  };

  std::vector<std::jthread> pool;
  pool.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);

  // The calling thread hands results over in list order and, while the next
  // one is not ready, bakes the next unclaimed chunk inside the window
  // itself.
  Worker own(region, portal, cell);
  for (std::size_t p = 0; p < n;) {
    const std::size_t c = place[p] / chunk;
    Slot& slot = slots[c % window];
    if (!slot.ready.load(std::memory_order_acquire)) {
      std::size_t claim = next.load(std::memory_order_relaxed);
      bool claimed = false;
      while (claim < chunks && claim < handed.load(std::memory_order_relaxed) + window) {
        if (next.compare_exchange_weak(claim, claim + 1, std::memory_order_relaxed)) {
          claimed = true;
          break;
        }
      }
      if (claimed) {
        bake_chunk(own, claim);
      } else {
        slot.ready.wait(false, std::memory_order_acquire);  // a worker bakes chunk c
      }
      continue;
    }
    if (!sink(std::move(slot.results[place[p] % chunk]))) {
      stop.store(true, std::memory_order_relaxed);
      handed.store(chunks, std::memory_order_release);  // releases every waiting worker
      handed.notify_all();
      break;
    }
    ++p;
    if (++slot.handed < slot.count) continue;
    slot.ready.store(false, std::memory_order_relaxed);
    if (!list_order) {
      slot.results = {};  // never used again
      continue;
    }
    handed.store(c + 1, std::memory_order_release);
    handed.notify_all();
  }
  pool.clear();  // joins the workers
}

}  // namespace quillmoor::world_bake
