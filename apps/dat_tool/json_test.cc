/*
 * Tests number formatting: shortest round-trip floats, integer extremes, and non-finite values as
 * strings. It also checks both writers on one mixed document, and checks that object_sorted_by_key
 * gives the same text for two hash maps filled in different orders.
 */
#include "apps/dat_tool/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quillmoor/common/seeded_hash_map.h"

namespace quillmoor::dat_tool {
namespace {

// Each case checks both the written text and that strtof of that text gives back the same bit
// pattern. So -0 must keep its sign, and 16777216 (2^24) must come out with no fraction or
// exponent.
TEST(JsonNumberTest, FloatsAreShortestRoundTrip) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1"},
      {-0.0f, "-0"},
      {1e-7f, "1e-07"},
      {0.7071068f, "0.7071068"},
      {16777216.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Json j = Json::number(c.value);
    EXPECT_EQ(j.kind(), Json::Kind::kNumber);
    EXPECT_EQ(j.dump(), c.text);
    // Reads back to the same bits.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(std::strtof(j.dump().c_str(), nullptr)),
              std::bit_cast<std::uint32_t>(c.value));
  }
  EXPECT_EQ(Json::number(0.1).dump(), "0.1");  // a double is not widened from a float
  // 2^64 − 1 is written digit for digit, because integers go through to_string and never through a
  // floating type.
  EXPECT_EQ(Json::number(std::uint64_t{18446744073709551615u}).dump(), "18446744073709551615");
  EXPECT_EQ(Json::number(std::int32_t{-5}).dump(), "-5");
}

TEST(JsonNumberTest, NonFiniteValuesBecomeStrings) {
  // dump shows the quotes, which proves these values became strings, not numbers.
  EXPECT_EQ(Json::number(std::numeric_limits<float>::quiet_NaN()).dump(), "\"NaN\"");
  EXPECT_EQ(Json::number(std::numeric_limits<float>::infinity()).dump(), "\"inf\"");
  EXPECT_EQ(Json::number(-std::numeric_limits<double>::infinity()).dump(), "\"-inf\"");
}

TEST(JsonWriterTest, CompactAndPrettyForms) {
  // The chain calls set and push on temporaries, which uses the rvalue overloads.
  Json doc = Json::object()
                 .set("id", Json::hex(0x1A, 8))
                 .set("list", Json::array().push(Json::number(std::uint32_t{1})).push(Json()))
                 .set("nested", Json::array().push(Json::object().set("ok", Json::boolean(true))))
                 .set("empty", Json::object())
                 .set("bytes", Json::hex_bytes(reinterpret_cast<const std::uint8_t*>("\x00\xab"), 2));
  EXPECT_EQ(doc.dump(),
            "{\"id\":\"0x0000001A\",\"list\":[1,null],\"nested\":[{\"ok\":true}],\"empty\":{},\"bytes\":\"00ab\"}");
  // "list" stays on one line because both of its items are scalars. "nested" breaks because its
  // item is an object, and the empty object stays "{}".
  EXPECT_EQ(doc.pretty(),
            "{\n"
            "  \"id\": \"0x0000001A\",\n"
            "  \"list\": [1,null],\n"  // scalars stay on one line
            "  \"nested\": [\n"
            "    {\n"
            "      \"ok\": true\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"bytes\": \"00ab\"\n"
            "}");
}

TEST(JsonWriterTest, MapsComeOutSortedByNumericKey) {
  // Two maps with the same content but different seeds iterate differently;
  // the rendering must not.
  common::SeededHashMap<std::uint16_t, int> a, b;
  // The keys are stored in opposite orders. 65535 * 2 = 131070 still fits in the int value.
  for (const std::uint16_t k : {10, 2, 1, 300, 65535}) a.put(k, k * 2);
  for (const std::uint16_t k : {65535, 300, 1, 2, 10}) b.put(k, k * 2);
  const auto render = [](int v) { return Json::number(std::int64_t{v}); };
  const std::string text = object_sorted_by_key(a, render).dump();
  // The order is numeric, not textual, so "10" follows "2".
  EXPECT_EQ(text, "{\"1\":2,\"2\":4,\"10\":20,\"300\":600,\"65535\":131070}");
  EXPECT_EQ(object_sorted_by_key(b, render).dump(), text);
}

}  // namespace
}  // namespace quillmoor::dat_tool
