#include "quillmoor/world_bake/placement_line.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"

namespace quillmoor::world_bake {

namespace {

// "00" "01" ... "99": two digits per division by 100.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// "000" "001" ... "999", four bytes each (the fourth a spare '0'), so that
// three digits, or the last one or two of them, go out in one four-byte copy.
constexpr std::array<char, 4000> kDigitTriples = [] {
  std::array<char, 4000> triples{};
  for (int i = 0; i < 1000; ++i) {
    triples[static_cast<std::size_t>(4 * i)] = static_cast<char>('0' + i / 100);
    triples[static_cast<std::size_t>(4 * i + 1)] = static_cast<char>('0' + i / 10 % 10);
    triples[static_cast<std::size_t>(4 * i + 2)] = static_cast<char>('0' + i % 10);
    triples[static_cast<std::size_t>(4 * i + 3)] = '0';
  }
  return triples;
}();

char* put_pair(char* out, std::uint32_t v) {  // v < 100
  std::memcpy(out, &kDigitPairs[2 * v], 2);
  return out + 2;
}

// Appends decimal digits of `v`.
char* put_decimal(char* out, std::uint64_t v) {
  if (v < 10) {
    *out = static_cast<char>('0' + v);
    return out + 1;
  }
  if (v < 100) return put_pair(out, static_cast<std::uint32_t>(v));
  char digits[20];
  char* start = digits + sizeof digits;
  while (v >= 100) {
    start -= 2;
    put_pair(start, static_cast<std::uint32_t>(v % 100));
    v /= 100;
  }
  if (v >= 10) {
    start -= 2;
    put_pair(start, static_cast<std::uint32_t>(v));
  } else {
    *--start = static_cast<char>('0' + v);
  }
  const auto n = static_cast<std::size_t>(digits + sizeof digits - start);
  std::memcpy(out, start, n);
  return out + n;
}

// put_fixed6 for NaN, the infinities and magnitudes of 2^32 and more, kept
// out of line so that the common path needs no stack frame of its own.
// Large values go through the C library, which converts the exact binary
// value as put_fixed6 does.
[[gnu::noinline]] char* put_fixed6_rare(char* out, float value) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return out + 3;
  }
  if (std::isinf(value)) {
    if (value < 0) *out++ = '-';
    std::memcpy(out, "inf", 3);
    return out + 3;
  }
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(value));
  std::memcpy(out, buf, static_cast<std::size_t>(n));
  return out + n;
}

// Writes `value` with six decimals, as format_fixed6 describes, and returns
// the end; the byte after the end may be written too. Below 2^32 in
// magnitude the value times 10^6 is exact in a double (24 significant bits
// times the 14 of 15625, times 2^6) and below 2^52, so adding and taking
// away 2^52 rounds it to a whole number of millionths in the default
// rounding mode, to nearest with ties to even.
inline char* put_fixed6(char* out, float value) {
  const double magnitude = std::fabs(static_cast<double>(value));
  if (!(magnitude < 0x1p32)) return put_fixed6_rare(out, value);  // NaN, infinite or huge
  if (magnitude == 0.0) {                                         // negative zero included
    std::memcpy(out, "0.000000", 8);
    return out + 8;
  }
  constexpr double kRound = 0x1p52;
  const double scaled = magnitude * 1e6;  // exact
  const auto millionths = static_cast<std::uint64_t>((scaled + kRound) - kRound);
  // The sign without a branch: the numbers of a placement have either at
  // random.
  *out = '-';
  out += std::signbit(value) ? 1 : 0;
  if (millionths < 1000000000u) {
    // Below 1000, as nearly every number of a placement: 32-bit arithmetic,
    // one to three whole digits (at random too) without a branch, and the
    // fraction as two triples. Each copy writes four bytes, the last one a
    // byte past the end, which is why callers leave room.
    const auto m = static_cast<std::uint32_t>(millionths);
    const std::uint32_t whole = m / 1000000u;
    const std::uint32_t fraction = m - whole * 1000000u;
    const std::uint32_t high = fraction / 1000u;
    const std::uint32_t low = fraction - high * 1000u;
    const std::uint32_t digits = 1u + (whole >= 10u ? 1u : 0u) + (whole >= 100u ? 1u : 0u);
    std::memcpy(out, &kDigitTriples[4 * whole + 3 - digits], 4);
    out += digits;
    *out = '.';
    std::memcpy(out + 1, &kDigitTriples[4 * high], 4);
    std::memcpy(out + 4, &kDigitTriples[4 * low], 4);
    return out + 7;
  }
  out = put_decimal(out, millionths / 1000000u);
  *out++ = '.';
  const auto fraction = static_cast<std::uint32_t>(millionths % 1000000u);
  out = put_pair(out, fraction / 10000u);
  out = put_pair(out, fraction / 100u % 100u);
  return put_pair(out, fraction % 100u);
}

// A literal's characters, without its terminating zero.
template <std::size_t N>
char* put_text(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

// Writes `value` as format_exact describes and returns the end.
char* put_exact(char* out, float value) {
  if (std::isnan(value)) return put_text(out, "\"NaN\"");
  if (std::isinf(value)) return value < 0 ? put_text(out, "\"-inf\"") : put_text(out, "\"inf\"");
  // The shortest round-trip form of a float needs at most 15 characters
  // ("-1.17549435e-38"); the buffer leaves room to spare.
  return std::to_chars(out, out + 48, value).ptr;
}

}  // namespace

std::string format_exact(float value) {
  char buf[64];
  return std::string(buf, put_exact(buf, value));
}

namespace {

// The exact line, written into `buf` (at least 640 bytes); its end.
char* put_exact_line(char* buf, const scenery_bake::SceneryPlacement& p) {
  char* out = put_text(buf, "{\"obj_id\":\"0x");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kHex[(p.obj_id >> shift) & 0xF];
  const struct {
    const char* key;
    float value;
  } floats[] = {{"\",\"x\":", p.x}, {",\"y\":", p.y},   {",\"z\":", p.z},   {",\"qw\":", p.qw},
                {",\"qx\":", p.qx}, {",\"qy\":", p.qy}, {",\"qz\":", p.qz}, {",\"scale\":", p.scale}};
  for (const auto& f : floats) {
    const std::size_t n = std::strlen(f.key);
    std::memcpy(out, f.key, n);
    out += n;
    out = put_exact(out, f.value);
  }
  out = put_text(out, ",\"source_cell_x\":");
  out = put_decimal(out, p.source_cell_x);
  out = put_text(out, ",\"source_cell_y\":");
  out = put_decimal(out, p.source_cell_y);
  out = put_text(out, ",\"source_obj_idx\":");
  out = put_decimal(out, p.source_obj_idx);
  *out++ = '}';
  return out;
}

}  // namespace

std::string placement_line_exact(const scenery_bake::SceneryPlacement& p) {
  char buf[640];  // as placement_line; exact numbers are shorter
  return std::string(buf, put_exact_line(buf, p));
}

const char* line_format_name(LineFormat format) { return format == LineFormat::kExact ? "exact" : "fixed6"; }

std::string render_placement(const scenery_bake::SceneryPlacement& placement, LineFormat format) {
  return format == LineFormat::kExact ? placement_line_exact(placement) : placement_line(placement);
}

std::string format_fixed6(float value) {
  char buf[64];
  return std::string(buf, put_fixed6(buf, value));
}

namespace {

// The members of a placement line, without the braces.
char* put_members(char* out, const scenery_bake::SceneryPlacement& p) {
  out = put_text(out, "\"obj_id\":\"0x");
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 28; shift >= 0; shift -= 4) *out++ = kHex[(p.obj_id >> shift) & 0xF];
  out = put_text(out, "\",\"x\":");
  out = put_fixed6(out, p.x);
  out = put_text(out, ",\"y\":");
  out = put_fixed6(out, p.y);
  out = put_text(out, ",\"z\":");
  out = put_fixed6(out, p.z);
  out = put_text(out, ",\"qw\":");
  out = put_fixed6(out, p.qw);
  out = put_text(out, ",\"qx\":");
  out = put_fixed6(out, p.qx);
  out = put_text(out, ",\"qy\":");
  out = put_fixed6(out, p.qy);
  out = put_text(out, ",\"qz\":");
  out = put_fixed6(out, p.qz);
  out = put_text(out, ",\"scale\":");
  out = put_fixed6(out, p.scale);
  out = put_text(out, ",\"source_cell_x\":");
  out = put_decimal(out, p.source_cell_x);
  out = put_text(out, ",\"source_cell_y\":");
  out = put_decimal(out, p.source_cell_y);
  out = put_text(out, ",\"source_obj_idx\":");
  return put_decimal(out, p.source_obj_idx);
}

// 8 numbers of at most 48 characters each, 3 counters of at most 10, and
// under 150 characters of keys and punctuation.
constexpr std::size_t kMaxLine = 640;

}  // namespace

std::string placement_line(const scenery_bake::SceneryPlacement& p) {
  char buf[kMaxLine];
  buf[0] = '{';
  char* out = put_members(buf + 1, p);
  *out++ = '}';
  return std::string(buf, out);
}

void append_placement_members(std::string& text, const scenery_bake::SceneryPlacement& placement) {
  char buf[kMaxLine];
  text.append(buf, put_members(buf, placement));
}

bool is_float_key(std::string_view key) {
  for (std::size_t i = 1; i <= 8; ++i) {
    if (key == kPlacementKeys[i]) return true;
  }
  return false;
}

std::optional<std::vector<LineMember>> line_members(std::string_view line) {
  std::vector<LineMember> members;
  members.reserve(std::size(kPlacementKeys));
  const bool flat = common::Json::read_flat_object(line, /*bare_non_finite=*/true, [&](const auto& m) {
    members.push_back(LineMember{std::string(m.key), std::string(m.value), m.quoted});
  });
  if (!flat) return std::nullopt;
  return members;
}

namespace {

bool non_finite_word(std::string_view text) { return text == "NaN" || text == "inf" || text == "-inf"; }

}  // namespace

bool has_six_decimals(const std::vector<LineMember>& members) {
  bool any = false;
  for (const auto& m : members) {
    if (!is_float_key(m.key)) continue;
    if (m.quoted) return false;  // exact lines quote NaN and the infinities
    if (non_finite_word(m.value)) continue;
    const auto dot = m.value.find('.');
    if (dot == std::string::npos || m.value.size() - dot - 1 != 6 ||
        m.value.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
      return false;
    }
    any = true;
  }
  return any;
}

std::optional<float> member_float(const LineMember& m) {
  if (m.value == "NaN") return std::numeric_limits<float>::quiet_NaN();
  if (m.value == "inf") return std::numeric_limits<float>::infinity();
  if (m.value == "-inf") return -std::numeric_limits<float>::infinity();
  if (m.quoted) return std::nullopt;
  return common::parse_float(m.value);
}

common::Result<ReadPlacement, std::string> read_placement_line(std::string_view line) {
  const auto members = line_members(line);
  if (!members) return common::Err{std::string("not a JSON object of strings and numbers")};
  constexpr std::size_t kKeys = std::size(kPlacementKeys);
  if (members->size() != kKeys) {
    return common::Err{"a placement line has " + std::to_string(kKeys) + " members, not " +
                       std::to_string(members->size())};
  }
  ReadPlacement read;
  scenery_bake::SceneryPlacement& p = read.placement;
  float* const floats[] = {&p.x, &p.y, &p.z, &p.qw, &p.qx, &p.qy, &p.qz, &p.scale};
  std::uint32_t* const counters[] = {&p.source_cell_x, &p.source_cell_y, &p.source_obj_idx};
  for (std::size_t i = 0; i < kKeys; ++i) {
    const LineMember& m = (*members)[i];
    if (m.key != kPlacementKeys[i]) {
      return common::Err{"member " + std::to_string(i + 1) + " is \"" + m.key + "\", not \"" +
                         std::string(kPlacementKeys[i]) + "\""};
    }
    const auto bad = [&] {
      return common::Err{"\"" + m.key + "\" has the value " + m.value + ", which it cannot hold"};
    };
    if (i == 0) {
      const auto id =
          m.value.size() == 10 && m.value.compare(0, 2, "0x") == 0 ? common::parse_hex(m.value) : std::nullopt;
      if (!m.quoted || !id) return bad();
      p.obj_id = *id;
    } else if (i <= 8) {
      const auto value = member_float(m);
      if (!value || (m.quoted && !non_finite_word(m.value))) return bad();
      *floats[i - 1] = *value;
    } else {
      const auto value = m.quoted ? std::nullopt : common::parse_unsigned(m.value);
      if (!value || *value > 0xFFFFFFFFu) return bad();
      *counters[i - 9] = static_cast<std::uint32_t>(*value);
    }
  }
  read.format = has_six_decimals(*members) ? LineFormat::kFixed6 : LineFormat::kExact;
  if (read.format == LineFormat::kFixed6) {
    // -0.000000 is written for a negative value that rounds to zero, never
    // for a zero: the float that stands for it is the negative one nearest
    // to zero.
    for (std::size_t i = 1; i <= 8; ++i) {
      if ((*members)[i].value == "-0.000000") *floats[i - 1] = -std::numeric_limits<float>::denorm_min();
    }
  }
  return read;
}

void append_placement_line(std::string& text, const scenery_bake::SceneryPlacement& placement, LineFormat format) {
  char buf[kMaxLine + 2];
  char* end;
  if (format == LineFormat::kExact) {
    end = put_exact_line(buf, placement);
  } else {
    buf[0] = '{';
    end = put_members(buf + 1, placement);
    *end++ = '}';
  }
  *end++ = '\n';
  text.append(buf, end);
}

}  // namespace quillmoor::world_bake
