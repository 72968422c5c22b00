/*
 * Tests compare_traces on traces recorded while baking the worked example's landblock with a
 * RecordingProbe. The cases are two identical bakes, a cosf result moved by one ulp, a changed
 * height code and a trace cut short, plus ulp_distance_double on doubles. A trace is edited as
 * text and then parsed with read_trace, so every change passes through the same reader as a real
 * trace.
 */
#include "quillmoor/compare/trace_drift.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "quillmoor/common/hex.h"
#include "quillmoor/scenery_bake/bake.h"
#include "quillmoor/test_support/fixture_world.h"

namespace quillmoor::compare {
namespace {

using scenery_bake::TraceLine;

// The trace of the worked example's landblock.
std::string example_trace(const dat::CellLandblock& terrain = test_support::example_terrain()) {
  const dat::Region region = test_support::sloped_region();  // each height code its own height
  const std::vector<dat::ObjectDesc> descriptors = {test_support::example_desc()};
  const std::vector<common::Vector3> mesh = {{1.0f, 0.0f, 0.0f}};
  // Every scene id gets the one example descriptor, and every mesh id gets the one-vertex mesh.
  const scenery_bake::SceneLookup scenes = [&](std::uint32_t) { return std::span<const dat::ObjectDesc>(descriptors); };
  const scenery_bake::MeshLookup meshes = [&](std::uint32_t) { return &mesh; };
  std::string trace;
  scenery_bake::RecordingProbe probe;
  probe.landblock = test_support::kExampleLandblock;
  probe.trace = &trace;
  std::vector<scenery_bake::SceneryPlacement> placements;
  std::vector<scenery_bake::FootprintRect> boxes;
  // The example landblock's number is shifted into the upper 16 bits of the id.
  scenery_bake::bake_landblock_into(region, terrain, std::uint32_t{test_support::kExampleLandblock} << 16, scenes,
                                    meshes, {}, false, placements, boxes, probe);
  return trace;
}

std::vector<TraceLine> lines_of(const std::string& text) {
  auto lines = scenery_bake::read_trace(text);
  EXPECT_TRUE(lines.ok());
  // A trace that fails to parse records a failure and compares as empty.
  return lines.ok() ? std::move(lines).value() : std::vector<TraceLine>{};
}

// `text` with the first occurrence of `from` after `after` replaced.
std::string replaced(std::string text, const std::string& after, const std::string& from, const std::string& to) {
  // The search for `from` starts at `after`; an empty `after` searches from the start.
  const auto at = text.find(from, text.find(after));
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(TraceDriftTest, TheSameTraceIsTheSame) {
  const auto a = lines_of(example_trace());
  ASSERT_GT(a.size(), 10u);
  // Two separate bakes of the same input must write the same trace.
  const TraceComparison c = compare_traces(a, lines_of(example_trace()));
  EXPECT_FALSE(c.first.has_value());
  EXPECT_EQ(c.lines_a, c.lines_b);
}

// Another library's cosf, one ulp off: the first difference is its call,
// with the same argument on both sides.
TEST(TraceDriftTest, AMathLibraryResultIsNamedWithItsArguments) {
  const std::string a = example_trace();
  const auto at = a.find("\"fn\":\"cosf\"");
  ASSERT_NE(at, std::string::npos);
  // Cuts out the whole line that holds the cosf call, from just past the newline before it up to
  // the newline after it.
  const std::string line = a.substr(a.rfind('\n', at) + 1, a.find('\n', at) - a.rfind('\n', at) - 1);
  // The offset of 17 skips "\"result_bits\":\"0x", which leaves the eight hex digits of the
  // result.
  const auto bits_at = line.find("\"result_bits\":\"0x") + 17;
  const std::uint32_t bits = static_cast<std::uint32_t>(std::stoul(line.substr(bits_at, 8), nullptr, 16));
  // Adding one to the bits gives the next float in magnitude, one ulp away.
  const float off = std::bit_cast<float>(bits + 1);
  std::string changed = line;
  changed.replace(bits_at, 8, common::hex8(bits + 1));
  const auto result_at = changed.find("\"result\":") + 9;
  // The decimal result is rewritten to match the new bits, so the line stays consistent and both
  // fields differ.
  changed.replace(result_at, changed.find(',', result_at) - result_at, common::shortest_float(off));
  const std::string b = replaced(a, "", line, changed);
  const TraceComparison c = compare_traces(lines_of(a), lines_of(b));
  ASSERT_TRUE(c.first.has_value());
  ASSERT_TRUE(c.first->a && c.first->b);
  EXPECT_EQ(c.first->a->step, "libm");
  EXPECT_TRUE(c.first->math_library);
  EXPECT_EQ(c.first->a->vertex, 40u);
  // The fields come in the order of the out members: the result first, then its bits.
  ASSERT_EQ(c.first->fields.size(), 2u);  // the result and its bits
  EXPECT_EQ(c.first->fields[0].field, "out.result");
  ASSERT_TRUE(c.first->fields[0].distance.has_value());
  EXPECT_EQ(c.first->fields[0].distance->ulps, 1u);
  EXPECT_EQ(c.first->fields[1].field, "out.result_bits");
}

// A changed height code: the first difference is the terrain, element by element.
TEST(TraceDriftTest, OurOwnStepsAreNamedByTheirFields) {
  dat::CellLandblock changed = test_support::example_terrain();
  // The example's code at index 17 is 0, as the expected "0" shows; with each code its own height,
  // 3 changes that height.
  changed.height[17] = 3;
  const TraceComparison c = compare_traces(lines_of(example_trace()), lines_of(example_trace(changed)));
  ASSERT_TRUE(c.first.has_value());
  EXPECT_EQ(c.first->a->step, "heights");
  EXPECT_FALSE(c.first->math_library);
  ASSERT_EQ(c.first->fields.size(), 1u);
  // Only element 17 differs, and the descent into the array names it.
  EXPECT_EQ(c.first->fields[0].field, "out.heights[17]");
  EXPECT_EQ(c.first->fields[0].a, "0");
  EXPECT_EQ(c.first->fields[0].b, "3");
  // One trace ends first: the other's next line stands alone.
  auto shorter = lines_of(example_trace());
  const auto full = shorter;
  // Dropping the last line makes the first difference fall just past the shorter trace's end,
  // where a is absent.
  shorter.pop_back();
  const TraceComparison cut = compare_traces(shorter, full);
  ASSERT_TRUE(cut.first.has_value());
  EXPECT_FALSE(cut.first->a.has_value());
  EXPECT_EQ(cut.first->b->number, full.back().number);
}

TEST(TraceDriftTest, DoublesCountTheirOwnUlps) {
  EXPECT_EQ(ulp_distance_double(1.0, std::nextafter(1.0, 2.0)), 1u);
  // Both zeros map to the same ordered value, 0.
  EXPECT_EQ(ulp_distance_double(-0.0, 0.0), 0u);
  // The smallest negative and positive subnormals map to -1 and 1, which are two apart.
  EXPECT_EQ(ulp_distance_double(-std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()),
            2u);
}

}  // namespace
}  // namespace quillmoor::compare
