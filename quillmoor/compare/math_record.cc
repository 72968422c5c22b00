/*
 * Builds and reads the record of math-library calls. MathRecord::add collects calls in one vector
 * per function; the front of each vector is sorted and free of repeats, and compact folds the rest
 * into it. finish compacts every function and writes the delta-encoded bytes. read_math_record
 * undoes that encoding step for step, starting each section from zero just as finish does.
 * check_math_record recomputes each call here and reports the functions and landblocks whose bits
 * differ.
 */
#include "quillmoor/compare/math_record.h"

#include <algorithm>
#include <set>

namespace quillmoor::compare {

using scenery_bake::MathCall;
using scenery_bake::MathFunction;

namespace {

constexpr std::string_view kMagic = "QMLIBM1\n";
// Sorting the calls gathered so far keeps the memory near the distinct
// calls, however many repeat.
constexpr std::size_t kCompactAfter = std::size_t{1} << 20;

// Arguments are compared as unsigned bit patterns, not as floating-point values, so -0 and +0 are
// distinct calls. Each vector holds one function, so the function is not compared.
bool by_arguments(const RecordedCall& a, const RecordedCall& b) {
  return a.call.arg0 != b.call.arg0 ? a.call.arg0 < b.call.arg0 : a.call.arg1 < b.call.arg1;
}
bool same_arguments(const RecordedCall& a, const RecordedCall& b) {
  return a.call.arg0 == b.call.arg0 && a.call.arg1 == b.call.arg1;
}

// Unsigned LEB128 takes seven bits a byte, lowest first, with the high bit set on every byte but
// the last: 300 becomes 0xAC 0x02.
void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The difference was taken modulo 2^64, so read as signed it is the true change of the bit
// pattern. Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small changes of either sign stay short. A
// result of 5 after 7 gives 2^64-2, that is -2, encoded as 3.
std::uint64_t zigzag(std::uint64_t difference) {
  const auto signed_value = static_cast<std::int64_t>(difference);
  return (static_cast<std::uint64_t>(signed_value) << 1) ^ static_cast<std::uint64_t>(signed_value >> 63);
}
// ~(v & 1) + 1 is 0 or all ones, so an odd v flips every bit: 3 gives 1 ^ ~0, which is -2 modulo
// 2^64.
std::uint64_t unzigzag(std::uint64_t v) { return (v >> 1) ^ (~(v & 1) + 1); }

// A cursor over a record's bytes.
struct Cursor {
  std::string_view bytes;
  std::size_t at = 0;

  // Reads up to ten bytes. The tenth carries only bit 63, so it may hold just 0 or 1; an encoding
  // that is longer or cut off fails.
  bool varint(std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (at >= bytes.size()) return false;
      const auto b = static_cast<std::uint8_t>(bytes[at++]);
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) return shift < 63 || b <= 1;
    }
    return false;
  }
  // Little-endian: walking from the last byte to the first shifts each earlier byte below the
  // later ones.
  bool fixed(std::uint64_t& v, int size) {
    if (bytes.size() - at < static_cast<std::size_t>(size)) return false;
    v = 0;
    for (int k = size - 1; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
    at += static_cast<std::size_t>(size);
    return true;
  }
};

}  // namespace

void MathRecord::add(std::uint16_t landblock, std::span<const MathCall> calls) {
  for (const MathCall& call : calls) {
    const auto f = static_cast<std::size_t>(call.function);
    pending_[f].push_back(RecordedCall{call, landblock});
    // The unsorted tail is compacted once it exceeds both 2^20 calls and the size of the sorted
    // part. With 3 million sorted calls, the next compaction waits for more than 3 million new
    // ones, so the sorted part is merged again only after the tail has grown to its size.
    if (pending_[f].size() - compacted_[f] > std::max(kCompactAfter, compacted_[f])) compact(f);
  }
}

void MathRecord::compact(std::size_t function) {
  auto& calls = pending_[function];
  const auto compacted = static_cast<std::ptrdiff_t>(compacted_[function]);
  // The calls added since the last time sorted and deduplicated, then
  // merged with those before them. Stable throughout: of equal calls the
  // one added first, the earliest landblock in list order, comes first and
  // stays.
  std::stable_sort(calls.begin() + compacted, calls.end(), by_arguments);
  calls.erase(std::unique(calls.begin() + compacted, calls.end(), same_arguments), calls.end());
  std::inplace_merge(calls.begin(), calls.begin() + compacted, calls.end(), by_arguments);
  // A call can sit both in the old sorted part and in the new tail. After the merge they are
  // neighbours, the old one first, and this drops the newer.
  calls.erase(std::unique(calls.begin(), calls.end(), same_arguments), calls.end());
  compacted_[function] = calls.size();
}

// Counts kept entries, including repeats in a tail not yet compacted, so it equals the number of
// distinct calls only after finish.
std::uint64_t MathRecord::calls() const {
  std::uint64_t n = 0;
  for (const auto& calls : pending_) n += calls.size();
  return n;
}

std::string MathRecord::finish() {
  std::string out(kMagic);
  for (std::size_t f = 0; f < scenery_bake::kMathFunctions; ++f) {
    // Compacting first leaves each section sorted and free of repeats, and the deltas depend on
    // that: arg0 never falls, so its difference is never negative.
    compact(f);
    const auto& calls = pending_[f];
    if (calls.empty()) continue;
    out += static_cast<char>(f);
    for (int k = 0; k < 8; ++k) out += static_cast<char>(static_cast<std::uint64_t>(calls.size()) >> (8 * k));
    const RecordedCall* previous = nullptr;
    for (const RecordedCall& c : calls) {
      const std::uint64_t arg0 = previous ? previous->call.arg0 : 0;
      const std::uint64_t arg1 = previous ? previous->call.arg1 : 0;
      const std::uint64_t result = previous ? previous->call.result : 0;
      put_varint(out, c.call.arg0 - arg0);
      // Within a run of the same arg0 the second argument rises, so its delta is small. At a new
      // arg0 it is written whole, and the reader tests the same condition.
      if (scenery_bake::math_arity(c.call.function) == 2) {
        put_varint(out, c.call.arg0 == arg0 && previous ? c.call.arg1 - arg1 : c.call.arg1);
      }
      // Results do not follow the sort order, so their difference may be negative and is zigzag
      // encoded.
      put_varint(out, zigzag(c.call.result - result));
      out += static_cast<char>(c.landblock & 0xFF);
      out += static_cast<char>(c.landblock >> 8);
      previous = &c;
    }
  }
  return out;
}

common::Result<std::vector<RecordedCall>, common::ErrorChain> read_math_record(std::string_view bytes) {
  if (bytes.substr(0, kMagic.size()) != kMagic) {
    return common::Err{common::ErrorChain("not a record of math-library calls (no QMLIBM1 header)")};
  }
  Cursor in{bytes, kMagic.size()};
  std::vector<RecordedCall> calls;
  int last_function = -1;
  const auto bad = [&](const std::string& what) {
    return common::Err{common::ErrorChain(what + " at byte " + std::to_string(in.at))};
  };
  while (in.at < bytes.size()) {
    const auto f = static_cast<std::uint8_t>(bytes[in.at]);
    // Function bytes must rise strictly, so sections come in MathFunction order and each appears
    // at most once.
    if (f >= scenery_bake::kMathFunctions || static_cast<int>(f) <= last_function) {
      return bad("not a function of the record");
    }
    ++in.at;
    last_function = f;
    const auto function = static_cast<MathFunction>(f);
    const bool two = scenery_bake::math_arity(function) == 2;
    std::uint64_t count = 0;
    if (!in.fixed(count, 8)) return bad("the record ends inside a count");
    // A call takes at least 4 bytes: no more are reserved than could come.
    calls.reserve(calls.size() + static_cast<std::size_t>(std::min<std::uint64_t>(count, (bytes.size() - in.at) / 4)));
    // Each section starts from zero, as finish starts from a null previous.
    RecordedCall previous{MathCall{function, 0, 0, 0}, 0};
    bool first = true;
    for (std::uint64_t n = 0; n < count; ++n) {
      std::uint64_t d0 = 0, a1 = 0, dr = 0, lb = 0;
      if (!in.varint(d0) || (two && !in.varint(a1)) || !in.varint(dr) || !in.fixed(lb, 2)) {
        return bad("the record ends inside a call");
      }
      // The additions wrap modulo 2^64 and so undo the wrapped subtractions of finish.
      RecordedCall c{MathCall{function, previous.call.arg0 + d0, 0, previous.call.result + unzigzag(dr)},
                     static_cast<std::uint16_t>(lb)};
      if (two) c.call.arg1 = d0 == 0 && !first ? previous.call.arg1 + a1 : a1;
      calls.push_back(c);
      previous = c;
      first = false;
    }
  }
  return calls;
}

MathCheck check_math_record(std::span<const RecordedCall> calls) {
  MathCheck check;
  std::set<std::uint16_t> fed;
  for (const RecordedCall& c : calls) {
    ++check.calls;
    ++check.calls_by_function[c.call.function];
    // Each recorded call is recomputed with this machine's library and compared bit for bit.
    const std::uint64_t here = scenery_bake::evaluate(c.call.function, c.call.arg0, c.call.arg1);
    if (here == c.call.result) continue;
    // Only the first kMathExamples mismatches of each function, in record order, become examples.
    // Every differing call is still counted and marks its landblock.
    if (++check.differing_by_function[c.call.function] <= kMathExamples) {
      check.examples.push_back(MathMismatch{c, here});
    }
    fed.insert(c.landblock);
  }
  // The set yields the landblocks sorted and each once.
  check.landblocks.assign(fed.begin(), fed.end());
  return check;
}

}  // namespace quillmoor::compare
