/*
 * Walks the directory tree depth first from the header's root offset, counting nodes, stored
 * entries and the deepest level, and builds the inspector's summary JSON from the header, these
 * counts and the entry table. walk reads each node through DirectoryNode and recurses into the
 * non-zero branches from 0 to last_branch of every non-leaf. One `seen` set, shared by the whole
 * walk, together with the depth limit turns a cycle, a node with two parents or an over-deep tree
 * into a corruption error. archive_summary fails, with added context, whenever the walk fails.
 */
#include "quillmoor/dat/directory_stats.h"

#include <algorithm>
#include <span>
#include <unordered_set>

#include "quillmoor/common/hex.h"
#include "quillmoor/dat/directory_node.h"

namespace quillmoor::dat {

namespace {

// Recursive; `stats` accumulates across calls, so after an error it holds a partial count that
// directory_stats discards.
DatResult<common::Ok> walk(const DatDatabase& db, std::uint32_t offset, std::uint32_t depth,
                           std::unordered_set<std::uint32_t>& seen, DirectoryStats& stats) {
  // Offset 0 means no node: a root offset of 0 leaves every count at 0.
  if (offset == 0) return common::Ok{};
  // Checked before anything is counted; a repeated offset is reported even when the repetition is
  // harmless sharing.
  if (!seen.insert(offset).second || depth > static_cast<std::uint32_t>(kMaxDirectoryDepth)) {
    return common::Err{DatError::corruption("directory is not a tree at node " + common::hex_id(offset))};
  }
  ++stats.nodes;
  stats.depth = std::max(stats.depth, depth);
  // read_file_data gives exactly the node's 1716 bytes or fails.
  QM_ASSIGN_OR_RETURN(const auto bytes, db.read_file_data(offset, static_cast<std::uint32_t>(kNodeSize)));
  const DirectoryNode node(std::span<const std::uint8_t, kNodeSize>(bytes.data(), kNodeSize));
  // A count above 61 is counted as 61 and is not reported as an error here.
  stats.entries += node.stored_entries();
  if (node.is_leaf()) return common::Ok{};
  // With entry_count 5, branches 0 to 5 are visited, at most six children; a non-leaf with count 0
  // visits only branch 0.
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
  // The root is depth 1, so a lone root gives depth 1.
  QM_TRY(walk(db, db.header().root_offset, 1, seen, stats));
  return stats;
}

common::Result<common::Json, common::ErrorChain> archive_summary(const DatDatabase& db) {
  auto stats = directory_stats(db);
  // The walk's error becomes a chain with "walk the directory" as added context.
  if (!stats.ok()) return common::Err{stats.error().to_chain().context("walk the directory")};
  std::uint64_t compressed = 0;
  // Counted from the entry table, not from the walk.
  for (const auto& [id, entry] : db.entries()) compressed += (entry.bit_flags & kEntryCompressed) != 0;
  const DatHeader& h = db.header();
  common::Json out = common::Json::object();
  out.set("magic", common::Json::hex(h.magic));
  out.set("block_size", common::Json::number(h.block_size));
  out.set("file_size", common::Json::number(h.file_size));
  out.set("dataset", common::Json::number(h.dataset));
  out.set("subset", common::Json::number(h.subset));
  out.set("free_head", common::Json::hex(h.free_head));
  out.set("free_tail", common::Json::hex(h.free_tail));
  out.set("free_count", common::Json::number(h.free_count));
  out.set("root_offset", common::Json::hex(h.root_offset));
  out.set("new_lru", common::Json::hex(h.new_lru));
  out.set("old_lru", common::Json::hex(h.old_lru));
  out.set("use_lru", common::Json::hex(h.use_lru));
  out.set("master_map_id", common::Json::hex(h.master_map_id));
  out.set("engine_version", common::Json::number(h.engine_version));
  out.set("game_version", common::Json::number(h.game_version));
  // The version string is emitted as hex bytes rather than as text.
  out.set("version_string", common::Json::hex_bytes(h.version_string.data(), h.version_string.size()));
  out.set("version_minor", common::Json::number(h.version_minor));
  out.set("archive_length", common::Json::number(db.file_length()));
  out.set("file_count", common::Json::number(std::uint64_t{db.file_count()}));
  out.set("compressed_files", common::Json::number(compressed));
  out.set("tree_depth", common::Json::number(stats->depth));
  out.set("tree_nodes", common::Json::number(stats->nodes));
  out.set("tree_entries", common::Json::number(stats->entries));
  return out;
}

}  // namespace quillmoor::dat
