// The container's pieces as bytes: the header, a directory entry and a
// directory node. The archive writer builds archives from them, and the
// test helpers place them at chosen offsets to build archives that are
// broken on purpose. Not part of the installed interface.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "quillmoor/dat/archive.h"

namespace quillmoor::authoring {

// The 80 header bytes as stored at 0x140.
std::vector<std::uint8_t> header_bytes(const dat::DatHeader& header);

// The 24 bytes of one entry.
std::vector<std::uint8_t> entry_bytes(const dat::DatFileEntry& entry);

// A directory node's 1716 bytes. `entry_count` is stored as given (it may
// disagree with `entries`, which fill the entry slots in order; at most 61).
struct RawNode {
  std::array<std::uint32_t, dat::kNodeBranches> branches{};
  std::uint32_t entry_count = 0;
  std::vector<dat::DatFileEntry> entries;
};
std::vector<std::uint8_t> node_bytes(const RawNode& node);

}  // namespace quillmoor::authoring
