// The file index's map on ids shaped like a cell archive's (a landblock's
// cells, info and terrain): building it in one go (entries per second) and
// looking ids up, present and absent.
#include "quillmoor/common/seeded_id_map.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace quillmoor::common {
namespace {

// The size of a directory entry.
struct Entry {
  std::uint32_t flags, id, offset, size, timestamp, version;
};
struct EntryId {
  std::uint32_t operator()(const Entry& e) const { return e.id; }
};
using Map = SeededIdMap<Entry, EntryId>;

// 18 ids per landblock, landblock after landblock, as a directory walk
// meets them.
std::vector<Entry> cell_like_entries(std::size_t n) {
  std::vector<Entry> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto lb = static_cast<std::uint32_t>(i / 18);
    const auto k = static_cast<std::uint32_t>(i % 18);
    out[i] = {0, (lb << 16) | (k < 16 ? 0x0100 + k : 0xFFFE + (k - 16)), static_cast<std::uint32_t>(i) * 256, 200, 0,
              0};
  }
  return out;
}

void BM_IndexCellLikeIds(benchmark::State& state) {
  const auto entries = cell_like_entries(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Map map(entries.size() * 30);  // as an archive guesses from its length
    for (const Entry& e : entries) map.append(e);
    map.index_appended();
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries.size()));
}
BENCHMARK(BM_IndexCellLikeIds)->Arg(10000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_Find(benchmark::State& state) {
  static const auto entries = cell_like_entries(std::size_t{1} << 20);
  static const Map map = [] {
    Map m(entries.size() * 30);
    for (const Entry& e : entries) m.append(e);
    m.index_appended();
    return m;
  }();
  const bool present = state.range(0) != 0;
  std::size_t i = 0;
  std::size_t found = 0;
  for (auto _ : state) {
    // Ids spread over the whole map, so that lookups miss the cache as a
    // bake's do.
    i = (i + 7919) % entries.size();
    found += map.find(entries[i].id + (present ? 0 : 0x40)) != nullptr;
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Find)->ArgName("present")->Arg(1)->Arg(0);

}  // namespace
}  // namespace quillmoor::common
