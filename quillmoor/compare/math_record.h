// The math library's part in a bake: every distinct call of sinf, cosf,
// atan2f, atanf and pow that a bake made, with the bits of its arguments
// and of the result this machine's library gave, and the first landblock
// (in the bake's list order) that needed it. Evaluated again with another
// machine's library (check_math_record), it tells whether that library
// gives the same results on every argument the bake uses.
//
// Why that is a certificate: the bake's own arithmetic (+ - * / and the
// conversions, sqrt, floor, in single and double precision, as written,
// with no contraction into fused multiply-adds) is IEEE 754 arithmetic,
// the same bits on every conforming machine; the functions above are the
// only values it takes from elsewhere. So if every recorded call gives the
// same result, every step of the bake, by induction in bake order, computes
// the same bits, and so do the placements. floorf and sqrtf are exact or
// correctly rounded operations, the same on every conforming library, and
// are not recorded.
//
// The file (a few bytes a call; sorted, so that neighbours share digits):
//
//   "QMLIBM1\n"
//   per function that was called, in the order of MathFunction:
//     u8 function, u64 count (little-endian), then `count` calls sorted by
//     their arguments: the first argument as the difference from the
//     previous call's (unsigned LEB128), the second (atan2f, pow) as the
//     difference from the previous call's when the first argument is the
//     same and as itself otherwise, the result as the zigzag-encoded
//     difference from the previous call's result (signed LEB128 of the bit
//     patterns as integers), and the landblock as u16 little-endian.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/scenery_bake/probe.h"

namespace quillmoor::compare {

struct RecordedCall {
  scenery_bake::MathCall call;
  std::uint16_t landblock = 0;  // the first that needed it

  friend bool operator==(const RecordedCall&, const RecordedCall&) = default;
};

// Gathers the calls of a bake, landblock by landblock in list order, and
// keeps each distinct call once, with the first landblock that made it.
class MathRecord {
 public:
  void add(std::uint16_t landblock, std::span<const scenery_bake::MathCall> calls);
  // The record's bytes; the calls are sorted as the file keeps them.
  std::string finish();
  std::uint64_t calls() const;

 private:
  void compact(std::size_t function);
  // Per function, the calls not yet sorted and the calls sorted and
  // deduplicated (the earliest landblock kept).
  std::vector<RecordedCall> pending_[scenery_bake::kMathFunctions];
  std::size_t compacted_[scenery_bake::kMathFunctions] = {};
};

// The calls of a record, in its order. The error says where the bytes are
// not a record.
common::Result<std::vector<RecordedCall>, common::ErrorChain> read_math_record(std::string_view bytes);

// What this machine's library gives on the recorded arguments.
struct MathMismatch {
  RecordedCall recorded;
  std::uint64_t here = 0;  // this library's result
};
struct MathCheck {
  std::uint64_t calls = 0;
  std::map<scenery_bake::MathFunction, std::uint64_t> calls_by_function;
  std::map<scenery_bake::MathFunction, std::uint64_t> differing_by_function;
  std::vector<MathMismatch> examples;     // the first few of each function
  std::vector<std::uint16_t> landblocks;  // fed by a differing call, sorted, each once
  bool same() const { return differing_by_function.empty(); }
};
inline constexpr std::size_t kMathExamples = 5;

MathCheck check_math_record(std::span<const RecordedCall> calls);

}  // namespace quillmoor::compare
