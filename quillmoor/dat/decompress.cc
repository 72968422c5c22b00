#include "quillmoor/dat/decompress.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "quillmoor/common/little_endian.h"

namespace quillmoor::dat {

std::vector<std::uint8_t> decompress_lrs(std::span<const std::uint8_t> input) {
  if (input.size() < 4) return std::vector<std::uint8_t>(input.begin(), input.end());
  const std::uint32_t target = common::load_le<std::uint32_t>(input.data());
  std::vector<std::uint8_t> out;
  if (target == 0) return out;
  const std::span<const std::uint8_t> stream = input.subspan(4);
  const std::size_t n = stream.size();
  if (n == 0) return out;

  // The declared size is not trusted for the allocation: two stream bytes
  // yield at most 17 output bytes (a back-reference), one byte at most one.
  // The output is written in place and cut to what was made.
  const std::uint64_t producible = std::uint64_t{n} / 2 * 17 + n % 2;
  const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(target, producible));
  out.resize(limit);
  std::uint8_t* const o = out.data();
  std::size_t made = 0;

  std::size_t i = 0;
  // The flag bits still to come, most significant first: `left` of them at
  // the top of the low 8 bits of `flags`.
  unsigned flags = 0;
  unsigned left = 0;

  // While the stream holds a flag byte and 9 bytes more and the output has
  // room for the longest back-reference and 7 bytes more, no token needs a
  // bounds check, and bytes move 8 at a time: a run of literals at once, a
  // back-reference in steps of 8 (the bytes written past a token's end are
  // overwritten by the next ones or cut off at the end). The output is the
  // same as the token-by-token loop below gives.
  const std::uint8_t* const s = stream.data();
  while (i + 10 <= n && made + 24 <= limit) {
    if (left == 0) {
      flags = s[i++];
      left = 8;
    }
    if ((flags & 0x80u) == 0) {
      const unsigned run =
          std::min<unsigned>(left, static_cast<unsigned>(std::countl_zero(static_cast<std::uint8_t>(flags))));
      std::memcpy(o + made, s + i, 8);
      made += run;
      i += run;
      left -= run;
      flags = (flags << run) & 0xFFu;
      continue;
    }
    const unsigned lo = s[i];
    const unsigned hi = s[i + 1];
    const std::size_t distance = lo | ((hi & 0xF0u) << 4);
    const unsigned count = (hi & 0x0Fu) + 2;
    if (distance == 0 || made == 0) break;  // as below: the end marker, or nothing to copy
    i += 2;
    if (made >= distance && distance >= count) {
      // The bytes copied are all written already: one 16-byte move (its
      // load reaching into the bytes after them, whatever they hold).
      std::uint8_t piece[16];
      std::memcpy(piece, o + made - distance, 16);
      std::memcpy(o + made, piece, 16);
      if (count > 16) o[made + 16] = o[made + 16 - distance];
    } else if (made >= distance && distance >= 8) {
      // Each step's 8 bytes lie wholly in what is already written.
      for (unsigned k = 0; k < count; k += 8) std::memcpy(o + made + k, o + made - distance + k, 8);
    } else {
      for (unsigned k = 0; k < count; ++k) o[made + k] = o[made + k - std::min(made + k, distance)];
    }
    made += count;
    --left;
    flags = (flags << 1) & 0xFFu;
  }

  // Token by token, every read and write checked, to the end.
  for (;;) {
    if (left == 0) {
      flags = stream[i++];
      left = 8;
    }
    if ((flags & 0x80u) != 0) {
      if (i + 1 >= n) break;
      const unsigned lo = stream[i];
      const unsigned hi = stream[i + 1];
      const std::size_t distance = lo | ((hi & 0xF0u) << 4);
      const unsigned count = (hi & 0x0Fu) + 2;
      if (distance == 0) break;  // end marker
      i += 2;
      // A back-reference before any output has nothing to copy; such a
      // stream is outside the format and decoding simply stops here.
      if (made == 0) break;
      for (unsigned k = 0; k < count && made < limit; ++k) {
        // Recomputed per byte: a distance shorter than the count repeats
        // the last `distance` bytes; a longer one than the output so far
        // copies from index 0.
        o[made] = o[made - std::min(made, distance)];
        ++made;
      }
      if (made >= limit) break;
    } else {
      // A flag byte that ends the stream announces a literal that is not
      // there; decoding stops, as for any stream that ends early.
      if (i >= n) break;
      o[made++] = stream[i++];
      if (made >= limit) break;
    }
    --left;
    flags = (flags << 1) & 0xFFu;
    if (i >= n) break;
  }
  out.resize(made);
  return out;
}

namespace {

// What a flag byte says of the 16 bytes after it (its group's tokens, and
// more when there are literals): which of them are the first and which the
// second byte of a back-reference, as byte masks of the two halves, how
// many back-references there are and how long the group is.
struct GroupShape {
  std::array<std::uint64_t, 2> low{};   // first bytes: the low 8 bits of the distance
  std::array<std::uint64_t, 2> high{};  // second bytes: the distance's top 4 bits and the count
  std::uint8_t references = 0;
  std::uint8_t length = 0;
};

constexpr std::array<GroupShape, 256> kGroupShapes = [] {
  std::array<GroupShape, 256> shapes{};
  for (unsigned flags = 0; flags < 256; ++flags) {
    GroupShape& g = shapes[flags];
    unsigned at = 0;
    for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
      if ((flags & bit) == 0) {
        ++at;
        continue;
      }
      g.low[at / 8] |= std::uint64_t{0xFF} << (8 * (at % 8));
      g.high[(at + 1) / 8] |= std::uint64_t{0xFF} << (8 * ((at + 1) % 8));
      ++g.references;
      at += 2;
    }
    g.length = static_cast<std::uint8_t>(at);
  }
  return shapes;
}();

}  // namespace

std::size_t decompressed_size_lrs(std::span<const std::uint8_t> input) {
  if (input.size() < 4) return input.size();
  const std::uint32_t target = common::load_le<std::uint32_t>(input.data());
  if (target == 0) return 0;
  const std::span<const std::uint8_t> stream = input.subspan(4);
  const std::size_t n = stream.size();
  if (n == 0) return 0;
  const std::uint64_t producible = std::uint64_t{n} / 2 * 17 + n % 2;
  const auto limit = static_cast<std::size_t>(std::min<std::uint64_t>(target, producible));
  std::size_t made = 0;
  std::size_t i = 0;
  const std::uint8_t* const s = stream.data();
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kTops = 0x8080808080808080;
  constexpr std::uint64_t kNibbles = 0x0F0F0F0F0F0F0F0F;
  // The sum of the 8 bytes of `v`, each below 32.
  const auto byte_sum = [](std::uint64_t v) { return static_cast<std::size_t>((v * kOnes) >> 56); };

  for (;;) {
    // Whole groups (a flag byte and its eight tokens) while the stream
    // holds the longest group: the group's 16 bytes are read as two words,
    // and the counts of its back-references summed from them at once
    // (kGroupShapes). A group is left to the careful loop below when it
    // would reach the end of the output, when a back-reference's low byte
    // is 0 (it may be the end marker), or for a back-reference before any
    // output.
    while (i + 17 <= n) {
      const unsigned flags = s[i];
      if (made == 0 && flags != 0) break;
      const GroupShape& shape = kGroupShapes[flags];
      const std::uint64_t a = common::load_le<std::uint64_t>(s + i + 1);
      const std::uint64_t b = common::load_le<std::uint64_t>(s + i + 9);
      const std::uint64_t low_a = a | ~shape.low[0];  // the first bytes, every other byte 0xFF
      const std::uint64_t low_b = b | ~shape.low[1];
      if ((((low_a - kOnes) & ~low_a) | ((low_b - kOnes) & ~low_b)) & kTops) break;  // a first byte of 0
      const std::size_t count =
          8 + shape.references + byte_sum(a & shape.high[0] & kNibbles) + byte_sum(b & shape.high[1] & kNibbles);
      if (made + count > limit) break;
      made += count;
      i += 1 + std::size_t{shape.length};
      if (made >= limit || i >= n) return made;
    }

    // One group token by token, every read checked, as decompress_lrs's
    // last loop decodes it.
    const unsigned flags = s[i++];
    for (unsigned mask = 0x80; mask != 0; mask >>= 1) {
      if ((flags & mask) != 0) {
        if (i + 1 >= n) return made;
        const unsigned hi = s[i + 1];
        const std::size_t distance = s[i] | ((hi & 0xF0u) << 4);
        if (distance == 0 || made == 0) return made;
        i += 2;
        made = std::min<std::size_t>(made + (hi & 0x0Fu) + 2, limit);
      } else {
        if (i >= n) return made;
        ++made;
        ++i;
      }
      if (made >= limit || i >= n) return made;
    }
  }
}

}  // namespace quillmoor::dat
