#include "quillmoor/dat/decompress.h"

#include <algorithm>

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
  unsigned mask = 0;
  unsigned flags = 0;
  for (;;) {
    if (mask == 0) {
      flags = stream[i++];
      mask = 0x80;
    }
    if ((flags & mask) != 0) {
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
    mask >>= 1;
    if (i >= n) break;
  }
  out.resize(made);
  return out;
}

}  // namespace quillmoor::dat
