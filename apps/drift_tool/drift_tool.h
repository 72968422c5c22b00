// quillmoor-drift: compares two bakes of a world and tells how far they
// drifted apart, down to the units in the last place of a 32-bit float.
//
//   quillmoor-drift [--json] [--map FILE.svg] A B
//
// A and B are each a directory of 0xXXXX.scenery.jsonl files (twinrun's
// run1/, quillmoor-bake --out), a stream (quillmoor-bake --stream, lines
// led by "landblock") or a digest manifest (quillmoor-bake --digest).
// Lines may have six decimals or be exact (--exact); six-decimal values
// only bound the distance from below.
//
// Exit status: 0 identical, 1 any drift, 2 usage or input error (with the
// error report, render_report).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"

namespace quillmoor::drift_tool {

inline constexpr int kExitSame = 0;
inline constexpr int kExitDrift = 1;
inline constexpr int kExitUsage = 2;

extern const char* const kUsage;

// One member of a flat JSON object: its key and its value's text (a
// string's content without the quotes).
struct Member {
  std::string key;
  std::string value;
  bool quoted = false;
};

// The members of a one-level JSON object such as a placement line, in
// order; nullopt when the line is no such object.
std::optional<std::vector<Member>> parse_flat_object(std::string_view line);

// The distance between two floats in units in the last place: how many
// floats lie between them plus one (0 for equal values and for the two zeros).
std::uint64_t ulp_distance(float a, float b);

// A float member's value read back: the nearest float to its text.
struct FloatText {
  float value = 0.0f;
  bool ok = false;
};
FloatText read_float_text(const Member& member);

// True when every float member of a placement line has six decimals
// (twinrun's lines): its values then only lie within half a millionth of
// what they show.
bool has_six_decimals(const std::vector<Member>& line);

// The least distance, in ulps, between any two floats the two texts can
// stand for: the exact distance when both are exact, a lower bound (never
// below 1 for texts that differ) when either has six decimals.
struct Distance {
  std::uint64_t ulps = 0;
  bool at_least = false;
  bool not_a_number = false;  // one side is NaN or infinite, no distance
};
Distance float_distance(const Member& a, bool a_six_decimals, const Member& b, bool b_six_decimals);

std::string describe(const Distance& d);  // "1 ulp", "37 ulps", "at least 2 ulps", "not comparable"

// One side of the comparison, read from a path.
struct Input {
  enum class Kind { kDirectory, kStream, kDigest };
  Kind kind = Kind::kDirectory;
  std::string path;
  // Lines by landblock (directory, stream).
  std::map<std::uint16_t, std::vector<std::string>> landblocks;
  // Digest: per landblock the line count and hash, and the last line's members.
  struct Digest {
    std::uint64_t lines = 0;
    std::string sha256;
  };
  std::map<std::uint16_t, Digest> digests;
  std::vector<Member> provenance;
};

common::Result<Input, common::ErrorChain> load_input(const std::string& path);

// The SHA-256 of a landblock's lines as --out writes them (each and a line feed).
std::string content_sha256(const std::vector<std::string>& lines);

struct Options {
  std::string a, b;
  bool json = false;
  std::optional<std::string> map;
};
common::Result<Options, std::string> parse_options(const std::vector<std::string>& args);

// The whole command.
int run_drift_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace quillmoor::drift_tool
