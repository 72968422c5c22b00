/*
 * Finds the first line at which two bake traces differ and explains it field by field.
 * compare_traces walks both traces index by index and stops at the first line whose place, inputs
 * or outputs differ, or where one trace has ended. When both lines are at the same place,
 * diff_side compares each side's members and diff_values descends into arrays of equal length. For
 * float and double fields, distance_of counts how far apart the two values are in ulps, using the
 * field types that trace_field_type gives.
 */
#include "quillmoor/compare/trace_drift.h"

#include <bit>
#include <cmath>

namespace quillmoor::compare {

using common::Json;
using scenery_bake::TraceLine;
using scenery_bake::TraceType;

namespace {

// Maps a double's bits to an integer that grows with its value: positive values keep their
// magnitude bits and negative ones take their negation. Neighbouring doubles then differ by 1, and
// -0.0 and 0.0 both become 0; -denorm_min becomes -1.
std::int64_t ordered(double d) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const auto magnitude = static_cast<std::int64_t>(bits & 0x7FFFFFFFFFFFFFFFull);
  return (bits >> 63) != 0 ? -magnitude : magnitude;
}

// A number's value as its type reads it; nothing for text that is none
// (the non-finite values are strings in a trace).
std::optional<double> number_of(const Json& v, TraceType type) {
  // The non-finite values come as strings and are read here; any other string is not a number.
  if (v.kind() == Json::Kind::kString) {
    if (v.text() == "NaN") return std::nan("");
    if (v.text() == "inf") return HUGE_VAL;
    if (v.text() == "-inf") return -HUGE_VAL;
    return std::nullopt;
  }
  if (v.kind() != Json::Kind::kNumber) return std::nullopt;
  if (type == TraceType::kF32) {
    // An f32 field's text is read as a float and then widened.
    const auto f = common::parse_float(v.text());
    return f ? std::optional<double>(*f) : std::nullopt;
  }
  return common::parse_double(v.text());
}

std::optional<Distance> distance_of(const Json& a, const Json& b, TraceType type) {
  // Only float and double fields have a distance; for other fields it stays empty.
  if (type != TraceType::kF32 && type != TraceType::kF64) return std::nullopt;
  const auto x = number_of(a, type), y = number_of(b, type);
  Distance d;
  // Text that is no number, or a value that is not finite on either side, is flagged instead of
  // counted in ulps.
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
    d.not_a_number = true;
    return d;
  }
  // f32 values are narrowed back to float, so the distance is counted in float ulps.
  d.ulps = type == TraceType::kF32 ? ulp_distance(static_cast<float>(*x), static_cast<float>(*y))
                                   : ulp_distance_double(*x, *y);
  return d;
}

void diff_values(const std::string& field, const Json* a, const Json* b, TraceType type,
                 std::vector<TraceFieldDiff>& out) {
  // Equal text means no difference, and this also stops the descent into arrays that are equal.
  if (a != nullptr && b != nullptr && a->dump() == b->dump()) return;
  // Arrays of equal length are compared element by element, under names such as "out.heights[17]".
  // Arrays of different lengths are reported whole.
  if (a != nullptr && b != nullptr && a->kind() == Json::Kind::kArray && b->kind() == Json::Kind::kArray &&
      a->items().size() == b->items().size()) {
    for (std::size_t i = 0; i < a->items().size(); ++i) {
      diff_values(field + "[" + std::to_string(i) + "]", &a->items()[i], &b->items()[i], type, out);
    }
    return;
  }
  TraceFieldDiff d{field, a != nullptr ? a->dump() : "(absent)", b != nullptr ? b->dump() : "(absent)", std::nullopt};
  // A distance is only possible when both sides hold the field.
  if (a != nullptr && b != nullptr) d.distance = distance_of(*a, *b, type);
  out.push_back(std::move(d));
}

void diff_side(const TraceLine& a, const char* side, const Json& x, const Json& y, std::vector<TraceFieldDiff>& out) {
  // For a libm step, the call's "fn" input chooses the field types, for example those of cosf.
  const auto function =
      a.step == "libm" ? scenery_bake::parse_math_function(a.in.string_member("fn").value_or("")) : std::nullopt;
  for (const auto& [key, value] : x.members()) {
    const TraceType type = scenery_bake::trace_field_type(a.step, key, function);
    diff_values(std::string(side) + "." + key, &value, y.find(key), type, out);
  }
  for (const auto& [key, value] : y.members()) {
    // Members found only in y are typed kOther, since they have no x value to measure against.
    if (x.find(key) == nullptr) diff_values(std::string(side) + "." + key, nullptr, &value, TraceType::kOther, out);
  }
}

bool same_place(const TraceLine& a, const TraceLine& b) {
  return a.landblock == b.landblock && a.vertex == b.vertex && a.desc == b.desc && a.step == b.step;
}

}  // namespace

std::uint64_t ulp_distance_double(double a, double b) {
  const std::int64_t x = ordered(a), y = ordered(b);
  // Subtracting as unsigned avoids overflow when the two values have opposite signs and large
  // magnitudes.
  return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
               : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

TraceComparison compare_traces(std::span<const TraceLine> a, std::span<const TraceLine> b) {
  TraceComparison c;
  c.lines_a = a.size();
  c.lines_b = b.size();
  // The loop runs to the longer trace's length, so a trace that ends early yields a difference
  // with one side absent.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size() && i < b.size() && same_place(a[i], b[i]) && a[i].in.dump() == b[i].in.dump() &&
        a[i].out.dump() == b[i].out.dump()) {
      continue;
    }
    TraceDifference d;
    if (i < a.size()) d.a = a[i];
    if (i < b.size()) d.b = b[i];
    // Fields are compared only for lines at the same place; otherwise both lines are reported
    // whole and fields stays empty.
    if (d.a && d.b && same_place(*d.a, *d.b)) {
      diff_side(*d.a, "in", d.a->in, d.b->in, d.fields);
      diff_side(*d.a, "out", d.a->out, d.b->out, d.fields);
      // Identical libm inputs with different outputs put the difference in the math library.
      d.math_library = d.a->step == "libm" && d.a->in.dump() == d.b->in.dump();
    }
    c.first = std::move(d);
    break;
  }
  return c;
}

}  // namespace quillmoor::compare
