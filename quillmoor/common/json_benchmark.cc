// Reading JSON lines back: the project's reader, whole and member by member,
// against nlohmann-json (when the build found it), on the lines the tools
// read most, placement lines and digest lines. Each figure is per line.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quillmoor/common/json.h"

#if QUILLMOOR_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

using quillmoor::common::Json;

// Two sample lines of each kind, built once as function statics. Kind 0 writes floats in shortest
// form, kind 1 writes them with six decimals as the placement lines do, and kind 2 is a digest
// line; any other kind gets the digest lines.
const std::vector<std::string>& lines(int kind) {
  static const std::vector<std::string> exact = {
      R"({"obj_id":"0x01000007","x":27.886518,"y":9.605557,"z":114.24365,"qw":-0.8895065,"qx":0,"qy":0,"qz":0.45692244,"scale":1.177066,"source_cell_x":0,"source_cell_y":1,"source_obj_idx":1})",
      R"({"obj_id":"0x01000004","x":15.32741,"y":35.728436,"z":122.54911,"qw":1,"qx":0,"qy":0,"qz":0,"scale":1.1632962,"source_cell_x":0,"source_cell_y":2,"source_obj_idx":2})",
  };
  static const std::vector<std::string> fixed6 = {
      R"({"obj_id":"0x01000007","x":27.886518,"y":9.605557,"z":114.243652,"qw":-0.889507,"qx":0.000000,"qy":0.000000,"qz":0.456922,"scale":1.177066,"source_cell_x":0,"source_cell_y":1,"source_obj_idx":1})",
      R"({"obj_id":"0x01000004","x":15.327410,"y":35.728436,"z":122.549110,"qw":1.000000,"qx":0.000000,"qy":0.000000,"qz":0.000000,"scale":1.163296,"source_cell_x":0,"source_cell_y":2,"source_obj_idx":2})",
  };
  static const std::vector<std::string> digest = {
      R"({"landblock":"0xA9B4","lines":37,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})",
      R"({"landblock":"0xA9B5","lines":0,"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"})",
  };
  return kind == 0 ? exact : kind == 1 ? fixed6 : digest;
}

void BM_ReadLine(benchmark::State& state) {
  const auto& input = lines(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    // i % input.size() alternates between the two lines, so the timing does not rest on a single
    // line.
    auto parsed = Json::parse(input[i++ % input.size()]);
    benchmark::DoNotOptimize(parsed);
  }
}
// Each benchmark runs once per kind, numbered as in lines().
BENCHMARK(BM_ReadLine)->ArgName("exact:0/fixed6:1/digest:2")->Arg(0)->Arg(1)->Arg(2);

// The same lines read member by member, as placement lines are read back.
void BM_ReadFlatLine(benchmark::State& state) {
  const auto& input = lines(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t members = 0;
    // bare_non_finite is on, as when placement lines are read back; the visitor only counts
    // members, so the time measured is mostly the reader's own.
    const bool flat = Json::read_flat_object(input[i++ % input.size()], true, [&](const auto&) { ++members; });
    // DoNotOptimize keeps the result and the count alive, so the compiler cannot drop the read.
    benchmark::DoNotOptimize(flat);
    benchmark::DoNotOptimize(members);
  }
}
BENCHMARK(BM_ReadFlatLine)->ArgName("exact:0/fixed6:1/digest:2")->Arg(0)->Arg(1)->Arg(2);

#if QUILLMOOR_HAVE_NLOHMANN_JSON
void BM_ReadLineNlohmann(benchmark::State& state) {
  const auto& input = lines(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    // nlohmann::json::parse throws on malformed input; every sample line here is well-formed JSON.
    auto parsed = nlohmann::json::parse(input[i++ % input.size()]);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ReadLineNlohmann)->ArgName("exact:0/fixed6:1/digest:2")->Arg(0)->Arg(1)->Arg(2);
#endif

}  // namespace
