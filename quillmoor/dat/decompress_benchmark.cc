// decompress_lrs on the stored bytes of every compressed file of the sample
// world; the rate is in output bytes.
#include "quillmoor/dat/decompress.h"

#include <benchmark/benchmark.h>

#include "quillmoor/test_support/bench_world.h"

namespace quillmoor::dat {
namespace {

std::vector<std::vector<std::uint8_t>> stored_compressed_files() {
  const auto& world = test_support::bench_world();
  std::vector<std::vector<std::uint8_t>> out;
  for (const DatDatabase* db : {&world.portal, &world.cell}) {
    for (const DatFileEntry& e : test_support::BenchWorld::entries(*db, [](std::uint32_t) { return true; })) {
      if ((e.bit_flags & kEntryCompressed) == 0) continue;
      if (auto bytes = db->read_file_data(e.offset, e.size); bytes.ok()) out.push_back(std::move(bytes).value());
    }
  }
  return out;
}

void BM_DecompressLrs(benchmark::State& state) {
  static const auto files = stored_compressed_files();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& file : files) {
      const auto out = decompress_lrs(file);
      bytes += static_cast<std::int64_t>(out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_DecompressLrs);

// The same files' decoded sizes alone, as verify finds them for files it
// does not parse; the rate is in the output bytes they stand for.
void BM_DecompressedSizeLrs(benchmark::State& state) {
  static const auto files = stored_compressed_files();
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const auto& file : files) {
      const std::size_t size = decompressed_size_lrs(file);
      bytes += static_cast<std::int64_t>(size);
      benchmark::DoNotOptimize(size);
    }
  }
  state.SetBytesProcessed(bytes);
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_DecompressedSizeLrs);

}  // namespace
}  // namespace quillmoor::dat
