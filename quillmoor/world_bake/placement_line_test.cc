/*
 * Tests the placement line writers and the reader that takes lines back. The six-decimal formatter
 * is held to fixed cases and to the C library's "%.6f" over swept bit patterns. The exact
 * formatter must read back bit for bit through std::from_chars. The reader tests write a set of
 * awkward placements in each format and require that reading gives back every bit (exact) or the
 * same text (six decimals). Malformed lines must fail with an error that says what is wrong.
 */
#include "quillmoor/world_bake/placement_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace quillmoor::world_bake {
namespace {

// Each case pairs a float with its expected text: both zeros, exact ties at the sixth decimal,
// floats that differ from their literal, a value far beyond landblock range and the non-finite
// values.
TEST(FormatFixed6Test, RoundsTheExactFloatValue) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0.000000"},
      {-0.0f, "0.000000"},  // negative zero loses its sign
      {12.5f, "12.500000"},
      {-1e-7f, "-0.000000"},     // rounds to zero but keeps the minus sign
      {0.0078125f, "0.007812"},  // exact tie, to even
      {0.0234375f, "0.023438"},  // exact tie, to even
      {110.870834f, "110.870834"},
      {0.1f, "0.100000"},  // 0.100000001490116...
      {-192.0f, "-192.000000"},
      {1e30f, "1000000015047466219876688855040.000000"},
      {std::numeric_limits<float>::denorm_min(), "0.000000"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<float>::quiet_NaN(), "NaN"},  // printf would say -nan
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const Case& c : cases) {
    // The bit pattern names the float exactly, where its printed value might not.
    SCOPED_TRACE(std::bit_cast<std::uint32_t>(c.value));
    EXPECT_EQ(format_fixed6(c.value), c.text);
  }
}

// The conversion rounds the value times 10^6 in double arithmetic; the C
// library's "%.6f" of the same value is the reference it must match digit
// for digit.
TEST(FormatFixed6Test, MatchesTheCLibrary) {
  // Widening float to double is exact, so "%.6f" rounds the float's own value and not a nearer
  // decimal.
  auto reference = [](float v) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(v));
    return std::string(buf);
  };
  auto check = [&](float v) {
    // These are the values where the expected text departs from the C library's: format_fixed6
    // prints both zeros without a sign and the non-finite values as NaN, inf and -inf.
    if (std::isnan(v) || std::isinf(v) || v == 0.0f) return;
    const std::string got = format_fixed6(v);
    if (got != reference(v)) ADD_FAILURE() << std::bit_cast<std::uint32_t>(v) << ": " << got << " vs " << reference(v);
  };
  // Bit patterns spread over every exponent and sign, ...
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093)
    check(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  // ... small multiples of powers of two, where the exact ties lie
  // (m * 2^-7 with m odd is a tie at the sixth decimal), ...
  for (int e = -30; e <= 0; ++e) {
    // There are 31 exponents times 3000 multiples times two signs, so 186,000 checks. The negated
    // values show that ties round the same way below zero.
    for (int m = 1; m <= 3000; ++m) {
      check(std::ldexp(static_cast<float>(m), e));
      check(-std::ldexp(static_cast<float>(m), e));
    }
  }
  // ... and the neighbours of the rounding boundaries in landblock range
  // and beyond, where the whole part gains a digit.
  for (float v = 0.0000004f; v < 20000.0f; v = v * 1.37f + 0.0000001f) {
    // The value grows by a factor of 1.37 each step, so the loop spans 4e-7 to 20000 in roughly
    // eighty steps.
    check(v);
    // These are the float neighbours just below and just above `v`, which lie on either side of a
    // rounding boundary when `v` is near one.
    check(std::nextafter(v, 0.0f));
    check(std::nextafter(v, 1e9f));
  }
  // Both sides of where the own conversion hands over to the C library, and
  // values far beyond.
  for (const float v : {9.9999995f, 10.0f, 99.9999995f, 100.0f, 999.9999f, 999.99994f, 1000.0f, 1000.0001f,
                        0x1.fffffep31f, 0x1p32f, 0x1.000002p32f, -0x1.fffffep31f, -0x1p32f, 0x1.fffffep39f, 0x1p40f,
                        0x1.000002p40f, 0x1.fffffep40f, 0x1p41f, 3.4028235e38f}) {
    // 0x1.fffffep31f is the float just below 2^32 and 0x1.000002p32f the one just above, and
    // likewise around 2^40 and 2^41. 3.4028235e38f is the largest float.
    check(v);
  }
}

TEST(PlacementLineTest, RendersEveryKeyInOrder) {
  // Value-initialised, so qx and qy, which are never set, print as 0.000000.
  scenery_bake::SceneryPlacement p{};
  p.obj_id = 0x12;
  p.x = -0.0f;
  p.y = 82.002731f;
  p.z = -0.0f;
  p.qw = 0.803834f;
  p.qz = 0.594853f;
  p.scale = 1.337429f;
  p.source_cell_x = 4;
  p.source_cell_y = 8;
  p.source_obj_idx = 11;
  // obj_id is written as 0x and eight uppercase hex digits, and the counters as bare decimals.
  EXPECT_EQ(placement_line(p),
            "{\"obj_id\":\"0x00000012\",\"x\":0.000000,\"y\":82.002731,\"z\":0.000000,"
            "\"qw\":0.803834,\"qx\":0.000000,\"qy\":0.000000,\"qz\":0.594853,"
            "\"scale\":1.337429,\"source_cell_x\":4,\"source_cell_y\":8,\"source_obj_idx\":11}");
  // With the largest 32-bit values, the id keeps eight uppercase digits and source_obj_idx must
  // print as 4294967295, unsigned.
  p.obj_id = 0xFFFFFFFF;
  p.source_obj_idx = 4294967295u;
  const std::string line = placement_line(p);
  EXPECT_NE(line.find("\"obj_id\":\"0xFFFFFFFF\""), std::string::npos);
  EXPECT_NE(line.find("\"source_obj_idx\":4294967295}"), std::string::npos);

  // The members alone, appended after what the text already holds.
  std::string text = "{\"landblock\":\"0xA9B4\",";
  append_placement_members(text, p);
  // substr(1, size - 2) drops the line's opening and closing braces. The appended members add no
  // comma of their own and no line feed, so `text` must already end with the comma.
  EXPECT_EQ(text, "{\"landblock\":\"0xA9B4\"," + line.substr(1, line.size() - 2));
}

TEST(FormatExactTest, WritesTheShortestTextThatReadsBackToTheSameFloat) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},  // the sign of zero is kept
      {12.5f, "12.5"},
      {0.1f, "0.1"},
      {-1e-7f, "-1e-07"},
      {110.870834f, "110.870834"},
      {std::nextafter(110.870834f, 1e9f), "110.87084"},  // one ulp up: fixed6 would print 110.870842
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::quiet_NaN(), "\"NaN\""},
      {-std::numeric_limits<float>::quiet_NaN(), "\"NaN\""},
      {std::numeric_limits<float>::infinity(), "\"inf\""},
      {-std::numeric_limits<float>::infinity(), "\"-inf\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::bit_cast<std::uint32_t>(c.value));
    EXPECT_EQ(format_exact(c.value), c.text);
  }
  // Every finite float reads back to its own bits (a sweep over all
  // exponents and both signs).
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
    if (!std::isfinite(v)) continue;
    const std::string text = format_exact(v);
    float back = 0.0f;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(parsed.ec, std::errc()) << text;
    ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), static_cast<std::uint32_t>(bits)) << text;
  }
}

// The expected line shows -0 keeping its sign, 82.002731f as its shortest text 82.00273, the unset
// qy as 0, and NaN and inf as quoted strings.
TEST(PlacementLineExactTest, KeepsTheKeysAndCountersOfTheSixDecimalLine) {
  scenery_bake::SceneryPlacement p{};
  p.obj_id = 0x12;
  p.x = -0.0f;
  p.y = 82.002731f;
  p.z = std::numeric_limits<float>::infinity();
  p.qw = 0.803834f;
  p.qx = std::numeric_limits<float>::quiet_NaN();
  p.qz = 0.594853f;
  p.scale = 1.337429f;
  p.source_cell_x = 4;
  p.source_cell_y = 8;
  p.source_obj_idx = 4294967295u;
  EXPECT_EQ(placement_line_exact(p),
            "{\"obj_id\":\"0x00000012\",\"x\":-0,\"y\":82.00273,\"z\":\"inf\","
            "\"qw\":0.803834,\"qx\":\"NaN\",\"qy\":0,\"qz\":0.594853,"
            "\"scale\":1.337429,\"source_cell_x\":4,\"source_cell_y\":8,\"source_obj_idx\":4294967295}");
  // render_placement picks the writer by format, so each must equal the direct call.
  EXPECT_EQ(render_placement(p, LineFormat::kExact), placement_line_exact(p));
  EXPECT_EQ(render_placement(p, LineFormat::kFixed6), placement_line(p));
}

// Placements with every kind of float the bake can produce: zeros of both
// signs, subnormals, the largest, the infinities, NaN, and ordinary values.
std::vector<scenery_bake::SceneryPlacement> awkward_placements() {
  // There are twelve values, from which each placement draws all eight of its floats.
  const float values[] = {0.0f,
                          -0.0f,
                          110.870834f,
                          std::nextafter(110.870834f, 1e9f),
                          -1e-7f,
                          0.9999999f,
                          std::numeric_limits<float>::denorm_min(),
                          -std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          192.0f};
  std::vector<scenery_bake::SceneryPlacement> out;
  constexpr std::size_t n = std::size(values);
  for (std::size_t i = 0; i < n; ++i) {
    scenery_bake::SceneryPlacement p{};
    // The ids are distinct and spread over every digit. For i = 11 this gives 0x0B5A5A5B, still
    // below 2^32.
    p.obj_id = 0x01000000u + static_cast<std::uint32_t>(i) * 0x00F0F0F1u;
    // Field k takes values[(i + k) % n], so across the twelve placements every value lands in
    // every one of the eight float fields.
    p.x = values[i];
    p.y = values[(i + 1) % n];
    p.z = values[(i + 2) % n];
    p.qw = values[(i + 3) % n];
    p.qx = values[(i + 4) % n];
    p.qy = values[(i + 5) % n];
    p.qz = values[(i + 6) % n];
    p.scale = values[(i + 7) % n];
    p.source_cell_x = static_cast<std::uint32_t>(i % 9);
    p.source_cell_y = 8;
    // The first placement carries the largest counter, checking that it reads back unsigned.
    p.source_obj_idx = i == 0 ? 4294967295u : static_cast<std::uint32_t>(i);
    out.push_back(p);
  }
  return out;
}

// Every NaN maps to one pattern, since payloads are not kept. All other floats compare by bits, so
// 0 and -0 differ.
std::uint32_t bits_or_nan(float f) { return std::isnan(f) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(f); }

TEST(ReadPlacementLineTest, ExactLinesGiveBackEveryBit) {
  for (const auto& p : awkward_placements()) {
    const std::string line = placement_line_exact(p);
    SCOPED_TRACE(line);
    auto read = read_placement_line(line);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->format, LineFormat::kExact);
    const auto& q = read->placement;
    EXPECT_EQ(q.obj_id, p.obj_id);
    const float a[] = {p.x, p.y, p.z, p.qw, p.qx, p.qy, p.qz, p.scale};
    const float b[] = {q.x, q.y, q.z, q.qw, q.qx, q.qy, q.qz, q.scale};
    // The eight floats are compared by bits, so a lost sign of zero or a one-ulp change fails
    // here.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bits_or_nan(a[i]), bits_or_nan(b[i])) << i;
    EXPECT_EQ(q.source_cell_x, p.source_cell_x);
    EXPECT_EQ(q.source_cell_y, p.source_cell_y);
    EXPECT_EQ(q.source_obj_idx, p.source_obj_idx);
    // Writing the read placement again must reproduce the line exactly.
    EXPECT_EQ(placement_line_exact(q), line);
  }
}

TEST(ReadPlacementLineTest, SixDecimalLinesReadToTheSameText) {
  for (const auto& p : awkward_placements()) {
    const std::string line = placement_line(p);
    SCOPED_TRACE(line);
    auto read = read_placement_line(line);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->format, LineFormat::kFixed6);
    // Only the text must survive, not the bits. -1e-7 writes -0.000000 and reads back as the
    // negative float nearest zero, which writes -0.000000 again.
    EXPECT_EQ(placement_line(read->placement), line);
  }
  // What six decimals give back is the float nearest to the text.
  auto read = read_placement_line(placement_line(awkward_placements()[2]));
  ASSERT_TRUE(read.ok());
  // x of placement 2 is 110.870834f, whose six-decimal text 110.870834 lies nearest to that same
  // float, so here the bits come back too.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(read->placement.x), std::bit_cast<std::uint32_t>(110.870834f));
}

TEST(ReadPlacementLineTest, LinesThatAreNoPlacement) {
  // The good line is that of placement 2, whose floats are all finite.
  const std::string good = placement_line(awkward_placements()[2]);
  // The line with the value of `key` replaced by `value`.
  const auto with = [&](const std::string& key, const std::string& value) {
    std::string line = good;
    // This is the index just after the colon: the key plus its two quotes and the colon.
    const auto at = line.find("\"" + key + "\":") + key.size() + 3;
    // A quoted value is searched from its closing quote, so a comma inside the string cannot end
    // it. Otherwise the search starts at the value, and the value ends at the next comma or
    // closing brace.
    const auto end = line.find_first_of(",}", line[at] == '"' ? line.find('"', at + 1) : at);
    return line.replace(at, end - at, value);
  };
  struct Case {
    std::string line;
    const char* message;
  };
  // Members are counted from 1, so "y" is member 3. Floats must be unquoted numbers that fit a
  // float, the counters unsigned 32-bit integers, and obj_id a quoted 0x id. Messages show the
  // value without its quotes.
  const Case cases[] = {
      {"", "not a JSON object of strings and numbers"},
      {"[1,2]", "not a JSON object of strings and numbers"},
      {with("source_cell_x", "[1]"), "not a JSON object of strings and numbers"},
      {good.substr(0, good.find(",\"source_obj_idx\"")) + "}", "a placement line has 12 members, not 11"},
      {good.substr(0, good.size() - 1) + ",\"extra\":1}", "a placement line has 12 members, not 13"},
      {std::string(good).replace(good.find("\"y\""), 3, "\"w\""), "member 3 is \"w\", not \"y\""},
      {with("obj_id", "\"0y01000002\""), "\"obj_id\" has the value 0y01000002"},
      {with("obj_id", "\"0x1\""), "\"obj_id\" has the value 0x1"},
      {with("obj_id", "16777218"), "\"obj_id\" has the value 16777218"},
      {with("x", "\"12\""), "\"x\" has the value 12"},
      {with("x", "1e99"), "\"x\" has the value 1e99"},
      {with("scale", "\"one\""), "\"scale\" has the value one"},
      {with("source_cell_y", "-8"), "\"source_cell_y\" has the value -8"},
      {with("source_cell_y", "4294967296"), "\"source_cell_y\" has the value 4294967296"},
      {with("source_cell_y", "8.5"), "\"source_cell_y\" has the value 8.5"},
      {with("source_cell_y", "\"8\""), "\"source_cell_y\" has the value 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto read = read_placement_line(c.line);
    ASSERT_FALSE(read.ok());
    // Only part of the message is required, so wording around it may vary.
    EXPECT_NE(read.error().find(c.message), std::string::npos) << read.error();
  }
}

}  // namespace
}  // namespace quillmoor::world_bake
