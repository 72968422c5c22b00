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
      const unsigned run = std::min<unsigned>(left, std::countl_zero(static_cast<std::uint8_t>(flags)));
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

// For each flag byte, where each of its eight tokens starts after it (a
// literal takes one byte, a back-reference two), then where they end.
constexpr std::array<std::array<std::uint8_t, 9>, 256> kTokenStarts = [] {
  std::array<std::array<std::uint8_t, 9>, 256> starts{};
  for (unsigned flags = 0; flags < 256; ++flags) {
    unsigned at = 0;
    for (unsigned t = 0; t < 8; ++t) {
      starts[flags][t] = static_cast<std::uint8_t>(at);
      at += 1 + ((flags >> (7 - t)) & 1u);
    }
    starts[flags][8] = static_cast<std::uint8_t>(at);
  }
  return starts;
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

  // Whole groups (a flag byte and its eight tokens) while the stream holds
  // the longest group and the output has room for the group's bytes: no
  // bound is reached within the group but at its last token. Where each
  // token starts follows from the flag byte alone (kTokenStarts), so the
  // eight are counted independently of each other. A group with an end
  // marker, or a back-reference before any output, is left to the loop
  // below.
  const std::uint8_t* const s = stream.data();
  while (i + 17 <= n) {
    const unsigned flags = s[i];
    if (made == 0 && flags != 0) break;
    const std::uint8_t* const group = s + i + 1;
    const std::uint8_t* const starts = kTokenStarts[flags].data();
    std::size_t count = 0;
    unsigned ends = 0;
    for (unsigned t = 0; t < 8; ++t) {
      const unsigned reference = (flags >> (7 - t)) & 1u;
      const unsigned lo = group[starts[t]];
      const unsigned hi = group[starts[t] + 1];  // the next token's byte for a literal: read, not used
      ends |= reference & static_cast<unsigned>((lo | (hi & 0xF0u)) == 0);
      count += reference != 0 ? (hi & 0x0Fu) + 2 : 1;
    }
    if (ends != 0 || made + count > limit) break;
    made += count;
    i += 1 + std::size_t{starts[8]};
    if (made >= limit || i >= n) return made;
  }

  // Token by token to the end, as decompress_lrs's last loop.
  unsigned mask = 0;
  unsigned flags = 0;
  for (;;) {
    if (mask == 0) {
      flags = s[i++];
      mask = 0x80;
    }
    if ((flags & mask) != 0) {
      if (i + 1 >= n) break;
      const unsigned hi = s[i + 1];
      const std::size_t distance = s[i] | ((hi & 0xF0u) << 4);
      if (distance == 0 || made == 0) break;
      i += 2;
      made = std::min<std::size_t>(made + (hi & 0x0Fu) + 2, limit);
    } else {
      if (i >= n) break;
      ++made;
      ++i;
    }
    if (made >= limit) break;
    mask >>= 1;
    if (i >= n) break;
  }
  return made;
}

}  // namespace quillmoor::dat
