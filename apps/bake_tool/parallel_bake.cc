#include "apps/bake_tool/parallel_bake.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/model_caches.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::bake_tool {

namespace {

// Landblocks claimed at once: enough that claiming and handing over cost
// nothing next to the bake, few enough that the last chunks spread evenly.
constexpr std::size_t kChunkSize = 32;
// Chunks per thread that may be baked ahead of the sink.
constexpr std::size_t kChunksPerThread = 4;

// One thread's caches and working lists, kept from landblock to landblock.
struct Worker {
  world_bake::SceneCache scenes;
  world_bake::MeshCache meshes;
  world_bake::LandblockBake baked;
  std::vector<bake::FootprintRect> boxes;

  BakedLandblock bake(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                      std::uint16_t landblock, const BakeSettings& settings) {
    world_bake::bake_one_landblock_into(region, portal, cell, scenes, meshes, landblock,
                                        settings.bilinear_with_slope, baked, boxes);
    BakedLandblock out;
    out.landblock = landblock;
    out.placements = baked.placements.size();
    if (settings.lines) {
      out.lines.reserve(baked.placements.size());
      for (const auto& p : baked.placements) out.lines.push_back(world_bake::placement_line(p));
    }
    if (settings.tiles) out.tile = make_tile(region, baked);
    if (settings.finish) settings.finish(out, baked.placements);
    return out;
  }
};

// The results of one chunk, waiting for the sink.
struct Slot {
  std::atomic<bool> ready{false};
  std::vector<BakedLandblock> results;
};

}  // namespace

void bake_in_order(const dat::Region& region, const dat::DatDatabase& portal, const dat::DatDatabase& cell,
                   std::span<const std::uint16_t> landblocks, const BakeSettings& settings, const Sink& sink) {
  const std::size_t n = landblocks.size();
  const std::size_t chunks = (n + kChunkSize - 1) / kChunkSize;
  const std::size_t threads = std::min<std::size_t>(settings.threads, chunks);
  if (threads <= 1) {
    Worker worker;
    for (const std::uint16_t lb : landblocks) {
      if (!sink(worker.bake(region, portal, cell, lb, settings))) return;
    }
    return;
  }

  // Chunk c uses slot c % window and may only be claimed once chunk
  // c - window was handed over.
  const std::size_t window = threads * kChunksPerThread;
  std::vector<Slot> slots(window);
  std::atomic<std::size_t> next{0};    // the next chunk to claim
  std::atomic<std::size_t> handed{0};  // chunks handed to the sink; all of them once it stops
  std::atomic<bool> stop{false};

  const auto bake_chunk = [&](Worker& worker, std::size_t c) {
    Slot& slot = slots[c % window];
    const std::size_t end = std::min(n, (c + 1) * kChunkSize);
    for (std::size_t i = c * kChunkSize; i < end && !stop.load(std::memory_order_relaxed); ++i) {
      slot.results.push_back(worker.bake(region, portal, cell, landblocks[i], settings));
    }
    slot.ready.store(true, std::memory_order_release);
    slot.ready.notify_one();
  };

  const auto work = [&] {
    Worker worker;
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

  // The calling thread hands chunks over in order and, while the next one
  // is not ready, bakes the next unclaimed chunk inside the window itself.
  Worker own;
  for (std::size_t h = 0; h < chunks;) {
    Slot& slot = slots[h % window];
    if (!slot.ready.load(std::memory_order_acquire)) {
      std::size_t c = next.load(std::memory_order_relaxed);
      bool claimed = false;
      while (c < chunks && c < h + window) {
        if (next.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
          claimed = true;
          break;
        }
      }
      if (claimed) {
        bake_chunk(own, c);
      } else {
        slot.ready.wait(false, std::memory_order_acquire);  // a worker bakes chunk h
      }
      continue;
    }
    bool more = true;
    for (BakedLandblock& baked : slot.results) {
      if (!sink(std::move(baked))) {
        more = false;
        break;
      }
    }
    slot.results.clear();
    slot.ready.store(false, std::memory_order_relaxed);
    if (!more) {
      stop.store(true, std::memory_order_relaxed);
      handed.store(chunks, std::memory_order_release);  // releases every waiting worker
      handed.notify_all();
      break;
    }
    handed.store(++h, std::memory_order_release);
    handed.notify_all();
  }
  pool.clear();  // joins the workers
}

}  // namespace quillmoor::bake_tool
