// One directory node decoded where it lies: 62 branches, the entry count
// and up to 61 file entries, read from the node's 1716 bytes on demand.
// Both the archive's directory walk and directory_stats decode nodes
// through it; it allocates nothing and copies nothing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "quillmoor/common/little_endian.h"
#include "quillmoor/dat/archive.h"

namespace quillmoor::dat {

class DirectoryNode {
 public:
  // `bytes` must outlive the node.
  explicit DirectoryNode(std::span<const std::uint8_t, kNodeSize> bytes) : bytes_(bytes.data()) {}

  // Branch `b` (0 to 61): the offset of a child node, 0 for none.
  std::uint32_t branch(std::size_t b) const { return common::load_le<std::uint32_t>(bytes_ + 4 * b); }
  // The stored count, which may claim more entries than the node holds.
  std::uint32_t entry_count() const { return common::load_le<std::uint32_t>(bytes_ + 4 * kNodeBranches); }

  // The entries that are read: entry_count, but never beyond 61.
  std::size_t stored_entries() const { return std::min<std::size_t>(entry_count(), kNodeMaxEntries); }
  // Entry `i` (below stored_entries()).
  DatFileEntry entry(std::size_t i) const {
    const std::uint8_t* e = bytes_ + kNodeEntriesOffset + kEntrySize * i;
    return DatFileEntry{common::load_le<std::uint32_t>(e),      common::load_le<std::uint32_t>(e + 4),
                        common::load_le<std::uint32_t>(e + 8),  common::load_le<std::uint32_t>(e + 12),
                        common::load_le<std::uint32_t>(e + 16), common::load_le<std::uint32_t>(e + 20)};
  }
  // A count beyond 61 runs off the node's end at the 62nd entry: the
  // record reader's error for that entry ("While parsing field 'bit_flags'
  // in DatFileEntry"). Ok for any count that fits.
  BinResult<common::Ok> check_entry_count() const;

  // A leaf: branch 0 is 0. No child of a leaf is visited, whatever its
  // other branches hold.
  bool is_leaf() const { return branch(0) == 0; }
  // The last branch a walk visits (the non-zero ones of 0 to this, in
  // order): entry_count, but never beyond 61.
  std::size_t last_branch() const { return std::min<std::size_t>(entry_count(), kNodeBranches - 1); }

 private:
  const std::uint8_t* bytes_;
};

}  // namespace quillmoor::dat
