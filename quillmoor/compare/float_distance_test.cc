#include "quillmoor/compare/float_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillmoor::compare {
namespace {

TEST(UlpDistanceTest, CountsTheFloatsBetween) {
  EXPECT_EQ(ulp_distance(1.0f, std::nextafter(1.0f, 2.0f)), 1u);
  EXPECT_EQ(ulp_distance(0.0f, -0.0f), 0u);
  EXPECT_EQ(ulp_distance(std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min()), 2u);
  EXPECT_EQ(ulp_distance(-1.0f, 1.0f), 2u * 0x3F800000u);
}

TEST(FloatDistanceTest, ExactAndBoundedDistances) {
  struct Case {
    const char* a;
    const char* b;
    const char* distance;
  };
  // Exact texts (either side may also carry six decimals by chance) ...
  const Case exact[] = {
      {"1", "1.0000001", "1 ulp"},        {"-0", "0", "0 ulps"},
      {"1e-45", "-1e-45", "2 ulps"},      {"25.419003", "25.419005", "1 ulp"},
      {"\"NaN\"", "1", "not comparable"},
  };
  // ... and six-decimal ones.
  const Case six[] = {
      // Six decimals stand for half a millionth either way; an ulp is 2^-23
      // here: 1.000000 reaches 1 + 4 ulps, 1.000001 starts at 1 + 5 ulps ...
      {"1.000000", "1.000001", "at least 1 ulp"},
      // ... and 1.000010 at 1 + 80 ulps (9.5e-6 / 2^-23 = 79.7).
      {"1.000000", "1.000010", "at least 76 ulps"},
      {"0.000000", "-0.000000", "at least 1 ulp"},
      {"NaN", "1.000000", "not comparable"},
  };
  const auto member = [](const char* text) {
    const bool quoted = text[0] == '"';
    std::string v = text;
    if (quoted) v = v.substr(1, v.size() - 2);
    return world_bake::LineMember{"x", v, quoted};
  };
  for (const Case& c : exact) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(describe(float_distance(member(c.a), false, member(c.b), false)), c.distance);
  }
  for (const Case& c : six) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    EXPECT_EQ(describe(float_distance(member(c.a), true, member(c.b), true)), c.distance);
  }
}

}  // namespace
}  // namespace quillmoor::compare
