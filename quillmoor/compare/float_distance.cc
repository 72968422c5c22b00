#include "quillmoor/compare/float_distance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "quillmoor/common/json.h"

namespace quillmoor::compare {

namespace {

std::int64_t ordered(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  return (bits & 0x80000000u) != 0 ? -static_cast<std::int64_t>(bits & 0x7FFFFFFFu) : static_cast<std::int64_t>(bits);
}

// The float nearest to `d`, then moved so that it is not below (up) or not
// above (!up) `d`.
float float_bound(double d, bool up) {
  float f = static_cast<float>(d);
  if (up && static_cast<double>(f) < d) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  if (!up && static_cast<double>(f) > d) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

}  // namespace

std::uint64_t ulp_distance(float a, float b) {
  const std::int64_t d = ordered(a) - ordered(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

Distance float_distance(const world_bake::LineMember& a, bool a_six, const world_bake::LineMember& b, bool b_six) {
  Distance d;
  const auto ta = world_bake::member_float(a), tb = world_bake::member_float(b);
  if (!ta || !tb || !std::isfinite(*ta) || !std::isfinite(*tb)) {
    d.not_a_number = true;
    return d;
  }
  if (!a_six && !b_six) {
    d.ulps = ulp_distance(*ta, *tb);
    return d;
  }
  // Each text stands for the floats within half a millionth of it (a point
  // for an exact text); the distance is that between the nearest ends.
  const auto interval = [](const world_bake::LineMember& m, float value, bool six) {
    if (!six) return std::pair<float, float>{value, value};
    const double exact = common::parse_double(m.value).value_or(static_cast<double>(value));
    return std::pair<float, float>{float_bound(exact - 5e-7, true), float_bound(exact + 5e-7, false)};
  };
  const auto [a_lo, a_hi] = interval(a, *ta, a_six);
  const auto [b_lo, b_hi] = interval(b, *tb, b_six);
  std::uint64_t gap = 0;
  if (ordered(a_hi) < ordered(b_lo)) {
    gap = ulp_distance(a_hi, b_lo);
  } else if (ordered(b_hi) < ordered(a_lo)) {
    gap = ulp_distance(b_hi, a_lo);
  }
  d.ulps = std::max<std::uint64_t>(gap, 1);  // the texts differ, so the floats do
  d.at_least = true;
  return d;
}

void keep_largest(std::optional<Distance>& largest, const Distance& d) {
  if (d.not_a_number) {
    if (!largest) largest = d;
    return;
  }
  if (!largest || largest->not_a_number || d.ulps > largest->ulps) largest = d;
}

std::string describe(const Distance& d) {
  if (d.not_a_number) return "not comparable";
  std::string s = d.at_least ? "at least " : "";
  s += std::to_string(d.ulps) + (d.ulps == 1 ? " ulp" : " ulps");
  return s;
}

}  // namespace quillmoor::compare
