#include "quillmoor/dat/directory_stats.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "quillmoor/common/hex.h"
#include "quillmoor/dat/directory_node.h"

namespace quillmoor::dat {

namespace {

DatResult<common::Ok> walk(const DatDatabase& db, std::uint32_t offset, std::uint32_t depth,
                           std::unordered_set<std::uint32_t>& seen, DirectoryStats& stats) {
  if (offset == 0) return common::Ok{};
  if (!seen.insert(offset).second || depth > static_cast<std::uint32_t>(kMaxDirectoryDepth)) {
    return common::Err{DatError::corruption("directory is not a tree at node " + common::hex_id(offset))};
  }
  ++stats.nodes;
  stats.depth = std::max(stats.depth, depth);
  // read_file_data gives exactly the node's 1716 bytes or fails.
  QM_ASSIGN_OR_RETURN(const auto bytes, db.read_file_data(offset, static_cast<std::uint32_t>(kNodeSize)));
  const DirectoryNode node(std::span<const std::uint8_t, kNodeSize>(bytes.data(), kNodeSize));
  stats.entries += node.stored_entries();
  if (node.is_leaf()) return common::Ok{};
  const std::size_t last = node.last_branch();
  for (std::size_t b = 0; b <= last; ++b) {
    if (node.branch(b) != 0) QM_TRY(walk(db, node.branch(b), depth + 1, seen, stats));
  }
  return common::Ok{};
}

}  // namespace

DatResult<DirectoryStats> directory_stats(const DatDatabase& db) {
  DirectoryStats stats;
  std::unordered_set<std::uint32_t> seen;
  QM_TRY(walk(db, db.header().root_offset, 1, seen, stats));
  return stats;
}

}  // namespace quillmoor::dat
