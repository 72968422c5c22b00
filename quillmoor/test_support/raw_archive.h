// Archives broken on purpose: an image edited byte by byte, with the
// container's pieces (quillmoor/authoring/archive_layout.h) placed at
// chosen offsets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "quillmoor/authoring/archive_layout.h"
#include "quillmoor/dat/archive.h"

namespace quillmoor::test_support {

using authoring::entry_bytes;
using authoring::header_bytes;
using authoring::node_bytes;
using authoring::RawNode;

// An archive image edited byte by byte: writes grow it with zeros as needed.
class RawArchive {
 public:
  // Bytes at an absolute offset.
  RawArchive& put(std::uint64_t offset, std::span<const std::uint8_t> data);
  RawArchive& put_u32(std::uint64_t offset, std::uint32_t value);
  // The header at 0x140.
  RawArchive& header(const dat::DatHeader& header);
  // One block: its link at `offset`, then `payload` at offset + 4.
  RawArchive& block(std::uint64_t offset, std::uint32_t link, std::span<const std::uint8_t> payload);
  // `data` spread over the blocks at `offsets` in order, each linking to
  // the next, each carrying block_size - 4 bytes; the last block links to
  // `last_link` (0 normally) and carries what is left, however much.
  RawArchive& chain(std::span<const std::uint32_t> offsets, std::uint32_t block_size,
                    std::span<const std::uint8_t> data, std::uint32_t last_link = 0);
  // Zero bytes up to `length` (never shrinks).
  RawArchive& pad_to(std::uint64_t length);

  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace quillmoor::test_support
