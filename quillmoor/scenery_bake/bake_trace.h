// The trace of a bake: every intermediate value of the landblocks it bakes,
// as JSON Lines in bake order, so that two bakes (two machines, two builds,
// or this bake and another implementation of it) can be compared step by
// step. Meant for a few landblocks: a landblock writes about 100 KB.
//
// Each line is one step of one landblock:
//
//   {"landblock":"0xA9B4","vertex":40,"desc":0,"step":"rotation",
//    "in":{"max_rotation":360,"noise":0.2027897...},"out":{"a":1.2740...,"qw":0.8038...,"qz":0.5948...}}
//
// "vertex" (0..80, x major) and "desc" (the descriptor's position in its
// scene) are null where the step belongs to neither. Floats are written as
// the shortest decimal that reads back to the same 32-bit float, doubles to
// the same 64-bit double (non-finite values as the strings "NaN", "inf",
// "-inf"); ids as "0x" and hexadecimal digits. The steps, their inputs and
// outputs, and the type of each number are the table kTraceSteps below;
// README.md ("Traces") shows it as a table.
//
// A math-library call is a step of its own, "libm", inside the step that
// makes it (before that step's line): "in" holds "fn", "args" and
// "args_bits", "out" holds "result" and "result_bits"; the bits are the
// hexadecimal bit patterns (8 digits for a float, 16 for a double).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/result.h"
#include "quillmoor/scenery_bake/probe.h"
#include "quillmoor/scenery_bake/stage_digest.h"

namespace quillmoor::scenery_bake {

// The type of a number in a trace: how far apart two values are is counted
// in the units in the last place of that type.
enum class TraceType { kF32, kF64, kInteger, kOther };

struct TraceField {
  const char* name;
  TraceType type;
};

struct TraceStep {
  const char* name;
  std::vector<TraceField> in;
  std::vector<TraceField> out;
};

// Every step a trace holds, in the order a landblock's bake writes them.
const std::vector<TraceStep>& trace_steps();

// The type of field `key` of `step` ("in" or "out" side; arrays take the
// type of their items). For "libm", the function decides: `function`.
TraceType trace_field_type(std::string_view step, std::string_view key,
                           std::optional<MathFunction> function = std::nullopt);

// A probe that records what tools ask for: the stage digests, the trace
// and the math library's calls, each when its pointer is set. Set
// `landblock` before each landblock.
class RecordingProbe {
 public:
  static constexpr bool kActive = true;

  StageDigests* digests = nullptr;
  std::string* trace = nullptr;                 // lines are appended, each with its line feed
  std::vector<MathCall>* math_calls = nullptr;  // sinf, cosf, atan2f, atanf and pow only
  std::uint16_t landblock = 0;

  void terrain(TerrainOutcome outcome, std::span<const std::uint8_t> terrain, std::span<const std::uint8_t> info);
  void footprint(std::size_t index, std::uint32_t model, const FootprintRect& rect);
  void heights(const std::array<float, 81>& heights);
  void scene(const SceneEvent& e);
  void candidate(const CandidateEvent& e);
  void road(CandidateId id, bool road);
  void height(const HeightEvent& e);
  void rotation(const RotationEvent& e);
  void scale(const ScaleEvent& e);
  void overlap(const OverlapEvent& e);
  void math(MathFunction f, float x, float r);
  void math(MathFunction f, float y, float x, float r);
  void math(MathFunction f, double x, double y, double r);

 private:
  void line(const char* step, std::optional<std::uint32_t> vertex, std::optional<std::uint32_t> desc, common::Json in,
            common::Json out);
  void call(const MathCall& call);

  // The candidate whose steps come now: the libm lines belong to it.
  std::optional<CandidateId> current_;
  std::optional<std::uint32_t> vertex_;
};

// One line of a trace read back.
struct TraceLine {
  std::size_t number = 0;  // from 1
  std::uint16_t landblock = 0;
  std::optional<std::uint32_t> vertex, desc;
  std::string step;
  common::Json in, out;
  std::string text;
};

// The lines of a trace; the error names the line that is none.
common::Result<std::vector<TraceLine>, common::ErrorChain> read_trace(std::string_view text);

// True when `line` (the first of a file) is a trace's line.
bool is_trace_line(std::string_view line);

}  // namespace quillmoor::scenery_bake
