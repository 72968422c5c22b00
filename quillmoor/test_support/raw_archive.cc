/*
 * Builds an archive image byte by byte: every write grows the buffer with zeros to cover its range
 * and overwrites what was there, and header, block and chain lay the container's pieces down
 * through put and put_u32 at chosen offsets.
 */
#include "quillmoor/test_support/raw_archive.h"

#include <algorithm>
#include <cstring>

namespace quillmoor::test_support {

RawArchive& RawArchive::put(std::uint64_t offset, std::span<const std::uint8_t> data) {
  const std::uint64_t end = offset + data.size();
  if (bytes_.size() < end) bytes_.resize(static_cast<std::size_t>(end), 0);
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return *this;
}

RawArchive& RawArchive::put_u32(std::uint64_t offset, std::uint32_t value) {
  // Little-endian: 0x01020304 is stored as 04 03 02 01.
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                             static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
  return put(offset, b);
}

RawArchive& RawArchive::header(const dat::DatHeader& h) { return put(dat::kHeaderOffset, header_bytes(h)); }

RawArchive& RawArchive::block(std::uint64_t offset, std::uint32_t link, std::span<const std::uint8_t> payload) {
  put_u32(offset, link);
  return put(offset + 4, payload);
}

RawArchive& RawArchive::chain(std::span<const std::uint32_t> offsets, std::uint32_t block_size,
                              std::span<const std::uint8_t> data, std::uint32_t last_link) {
  const std::size_t payload = block_size - 4;
  std::size_t from = 0;
  for (std::size_t j = 0; j < offsets.size(); ++j) {
    const bool last = j + 1 == offsets.size();
    // Each block but the last takes at most block_size - 4 bytes and the last takes all that
    // remains: with block_size 256 and 600 bytes over three offsets the payloads are 252, 252 and
    // 96, over two offsets 252 and 348; if the data runs out early, later blocks still get their
    // link with an empty payload.
    const std::size_t remaining = data.size() - from;
    const std::size_t len = last ? remaining : std::min(payload, remaining);
    block(offsets[j], last ? last_link : offsets[j + 1], data.subspan(from, len));
    from += len;
  }
  return *this;
}

RawArchive& RawArchive::pad_to(std::uint64_t length) {
  if (bytes_.size() < length) bytes_.resize(static_cast<std::size_t>(length), 0);
  return *this;
}

}  // namespace quillmoor::test_support
