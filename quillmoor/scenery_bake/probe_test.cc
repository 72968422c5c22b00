#include "quillmoor/scenery_bake/probe.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "quillmoor/scenery_bake/bake_trace.h"
#include "quillmoor/scenery_bake/stage_digest.h"
#include "quillmoor/test_support/fixture_world.h"

namespace quillmoor::scenery_bake {
namespace {

using test_support::example_desc;
using test_support::example_region;
using test_support::example_terrain;
using test_support::kExampleLandblock;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The worked example: one placement at vertex 40 from a descriptor that
// turns, scales and is displaced, with a one-point mesh.
struct Example {
  dat::Region region = example_region();
  dat::CellLandblock terrain = example_terrain();
  std::vector<dat::ObjectDesc> descriptors = {example_desc()};
  std::vector<common::Vector3> mesh = {{1.0f, 0.0f, 0.0f}};

  template <class... Probe>
  std::vector<SceneryPlacement> bake(bool slope, Probe&... probe) {
    const SceneLookup scenes = [&](std::uint32_t) { return std::span<const dat::ObjectDesc>(descriptors); };
    const MeshLookup meshes = [&](std::uint32_t) { return &mesh; };
    std::vector<SceneryPlacement> placements;
    std::vector<FootprintRect> boxes;
    bake_landblock_into(region, terrain, std::uint32_t{kExampleLandblock} << 16, scenes, meshes, {}, slope, placements,
                        boxes, probe...);
    return placements;
  }
};

bool same(const std::vector<SceneryPlacement>& a, const std::vector<SceneryPlacement>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const SceneryPlacement& p = a[i];
    const SceneryPlacement& q = b[i];
    const float fa[] = {p.x, p.y, p.z, p.qw, p.qx, p.qy, p.qz, p.scale};
    const float fb[] = {q.x, q.y, q.z, q.qw, q.qx, q.qy, q.qz, q.scale};
    for (std::size_t k = 0; k < 8; ++k) {
      if (bits(fa[k]) != bits(fb[k])) return false;
    }
    if (p.obj_id != q.obj_id || p.source_cell_x != q.source_cell_x || p.source_cell_y != q.source_cell_y ||
        p.source_obj_idx != q.source_obj_idx) {
      return false;
    }
  }
  return true;
}

TEST(ProbeTest, ProbesSeeTheBakeWithoutChangingIt) {
  for (const bool slope : {false, true}) {
    SCOPED_TRACE(slope);
    Example example;
    example.descriptors[0].max_slope = 1.0f;
    const auto plain = example.bake(slope);
    ASSERT_EQ(plain.size(), 1u);
    StageDigests digests;
    digests.reset();
    EXPECT_TRUE(same(example.bake(slope, digests), plain));
    std::string trace;
    std::vector<MathCall> calls;
    RecordingProbe recorder;
    recorder.trace = &trace;
    recorder.math_calls = &calls;
    recorder.digests = &digests;
    EXPECT_TRUE(same(example.bake(slope, recorder), plain));
    EXPECT_FALSE(trace.empty());
  }
}

// The trace of the worked example holds every value its description gives,
// and every math call with its bits, in the order of the bake.
TEST(ProbeTest, TraceOfTheWorkedExample) {
  Example example;
  std::string trace;
  std::vector<MathCall> calls;
  RecordingProbe recorder;
  recorder.landblock = kExampleLandblock;
  recorder.trace = &trace;
  recorder.math_calls = &calls;
  const auto placed = example.bake(false, recorder);
  ASSERT_EQ(placed.size(), 1u);
  auto lines = read_trace(trace);
  ASSERT_TRUE(lines.ok()) << common::render_report(lines.error());
  std::vector<std::string> steps;
  for (const TraceLine& line : *lines) {
    EXPECT_EQ(line.landblock, kExampleLandblock);
    if (line.step != "heights" && line.step != "scene") {
      EXPECT_EQ(line.vertex, 40u) << line.text;
      EXPECT_EQ(line.desc, 0u) << line.text;
    }
    if (line.step == "scene" && line.vertex == 40u) {
      EXPECT_EQ(line.out.string_member("scene"), "0x12000002");  // the second of three ids
      EXPECT_EQ(line.in.find("nq")->text(), common::shortest_double(vertex_noise(1356, 1444).nq)) << line.text;
    }
    if (line.step == "scene" || line.step == "heights") continue;
    steps.push_back(line.step == "libm" ? *line.in.string_member("fn") : line.step);
    if (line.step == "candidate") {
      EXPECT_EQ(line.out.find("px")->text(), "110.870834");
      EXPECT_EQ(line.out.find("py")->text(), "82.00273");
    }
    if (line.step == "rotation") {
      EXPECT_EQ(line.out.find("qw")->text(), common::shortest_float(placed[0].qw));
      EXPECT_EQ(line.out.find("qz")->text(), common::shortest_float(placed[0].qz));
    }
    if (line.step == "libm" && line.in.string_member("fn") == "pow") {
      // A double's bits: 16 digits.
      EXPECT_EQ(line.out.string_member("result_bits")->size(), 18u);
    }
    if (line.step == "overlap") {
      EXPECT_EQ(line.out.string_member("decision"), "placed");
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"candidate", "floorf", "floorf", "road", "floorf", "floorf", "height",
                                             "cosf", "sinf", "rotation", "pow", "scale", "sinf", "cosf", "overlap"}));
  // The record keeps the calls whose results a library chooses: not floorf.
  ASSERT_EQ(calls.size(), 5u);
  for (const MathCall& c : calls) {
    SCOPED_TRACE(math_function_name(c.function));
    EXPECT_NE(c.function, MathFunction::kFloorf);
    EXPECT_EQ(evaluate(c.function, c.arg0, c.arg1), c.result);  // this library gave these results
  }
  EXPECT_EQ(calls[1].function, MathFunction::kSinf);
  EXPECT_EQ(calls[1].result, float_bits(placed[0].qz));
}

// Each stage's digest follows its own events only, in order, and the
// first differing stage names the cause: the math library when it answered
// differently on the same arguments, even where a later stage shows it.
TEST(StageDigestTest, TheFirstDifferingStageNamesTheCause) {
  const auto digest_of = [](auto&& feed) {
    StageDigests d;
    d.reset();
    feed(d);
    return d.digest();
  };
  struct Bake {
    std::uint8_t terrain_byte = 3;
    std::uint32_t scene = 0x12000002;
    float z = 12.0f;
    float half = 0.5f;
    float cos_half = 0.87758255f;
    float qw = 0.87758255f;  // what the rotation stage keeps
  };
  const auto bake = [&](const Bake& b) {
    return digest_of([&](StageDigests& d) {
      const std::uint8_t bytes[] = {1, 2, b.terrain_byte};
      d.terrain(TerrainOutcome::kPresent, bytes, {});
      d.scene(SceneEvent{40, 0, SceneOutcome::kChosen, 1.5, b.scene, nullptr});
      d.height(HeightEvent{{40, 0}, false, 0.0f, true, b.z});
      d.math(MathFunction::kCosf, b.half, b.cos_half);
      d.rotation(RotationEvent{{40, 0}, 360.0f, 0.5, 2 * b.half, b.qw, 0.47942555f});
    });
  };
  const StageDigest reference = bake({});
  const float ulp_up = std::nextafter(0.87758255f, 1.0f);
  struct Case {
    const char* name;
    Bake bake;
    std::optional<Stage> first;
  };
  const Case cases[] = {
      {"the same", {}, std::nullopt},
      {"a terrain byte", {.terrain_byte = 4}, Stage::kTerrain},
      {"a scene", {.scene = 0x12000003}, Stage::kScenes},
      {"a height", {.z = std::nextafter(12.0f, 13.0f)}, Stage::kHeights},
      // The library one ulp off on the same argument, seen in the rotation.
      {"cosf, and the rotation from it", {.cos_half = ulp_up, .qw = ulp_up}, Stage::kMath},
      // ...and where no placement shows it.
      {"cosf alone", {.cos_half = ulp_up}, Stage::kMath},
      // Another argument: our own arithmetic came first.
      {"the rotation's argument", {.half = 0.50000006f, .cos_half = 0.8775825f, .qw = 0.8775825f}, Stage::kRotations},
      // A changed input wins over the library.
      {"a terrain byte and cosf", {.terrain_byte = 4, .cos_half = ulp_up}, Stage::kTerrain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_differing_stage(reference, bake(c.bake)), c.first);
    EXPECT_EQ(first_differing_stage(bake(c.bake), reference), c.first);
  }
  // A change moves its own stage's digest and no earlier one.
  const StageDigest height = bake({.z = std::nextafter(12.0f, 13.0f)});
  for (std::size_t s = 0; s < static_cast<std::size_t>(Stage::kHeights); ++s) EXPECT_EQ(height[s], reference[s]);
  // Order matters: the same events the other way round differ.
  const auto swapped = digest_of([](StageDigests& d) {
    d.math(MathFunction::kSinf, 0.5f, 0.47942555f);
    d.math(MathFunction::kCosf, 0.5f, 0.87758255f);
  });
  const auto in_order = digest_of([](StageDigests& d) {
    d.math(MathFunction::kCosf, 0.5f, 0.87758255f);
    d.math(MathFunction::kSinf, 0.5f, 0.47942555f);
  });
  EXPECT_NE(swapped[static_cast<std::size_t>(Stage::kMath)], in_order[static_cast<std::size_t>(Stage::kMath)]);
  // Exact functions are left out of the library's stages.
  const auto with_floor = digest_of([](StageDigests& d) { d.math(MathFunction::kFloorf, 0.5f, 0.0f); });
  EXPECT_EQ(with_floor[static_cast<std::size_t>(Stage::kMath)], kDigestSeed);
  EXPECT_EQ(with_floor[static_cast<std::size_t>(Stage::kMathArguments)], kDigestSeed);
}

TEST(MathFunctionTest, NamesAndTheLibrarysResults) {
  std::set<std::string> names;
  for (std::size_t i = 0; i < kMathFunctions; ++i) {
    const auto f = static_cast<MathFunction>(i);
    names.insert(math_function_name(f));
    EXPECT_EQ(parse_math_function(math_function_name(f)), f);
  }
  EXPECT_EQ(names.size(), kMathFunctions);
  EXPECT_EQ(parse_math_function("sin"), std::nullopt);
  EXPECT_EQ(evaluate(MathFunction::kFloorf, float_bits(2.5f), 0), float_bits(2.0f));
  EXPECT_EQ(evaluate(MathFunction::kSqrtf, float_bits(9.0f), 0), float_bits(3.0f));
  EXPECT_EQ(evaluate(MathFunction::kPow, double_bits(2.0), double_bits(10.0)), double_bits(1024.0));
  EXPECT_EQ(evaluate(MathFunction::kAtan2f, float_bits(0.0f), float_bits(1.0f)), float_bits(0.0f));
  EXPECT_EQ(stage_name(Stage::kMath), std::string("libm"));
  EXPECT_EQ(parse_stage("overlaps"), Stage::kOverlaps);
}

}  // namespace
}  // namespace quillmoor::scenery_bake
