/*
 * Builds block-chained archive images either whole in memory (build_archive) or streamed to disk
 * (ArchiveFileWriter), and compresses file contents with a small LZ-style coder. Both paths lay
 * the image out the same way: zeros, then the header, then one fixed-size chain per directory node
 * in planner order, then one chain per file in input order. Every block of a chain starts with the
 * u32 offset of the next block. TreePlanner shapes a balanced tree over the files sorted by id,
 * and its node count depends only on the file count. That is why the streaming writer can reserve
 * the node area in create and fill it in finish.
 */
#include "quillmoor/authoring/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include "quillmoor/authoring/archive_layout.h"
#include "quillmoor/authoring/byte_writer.h"
#include "quillmoor/common/file_io.h"

namespace quillmoor::authoring {

namespace {

// Distances are stored in 12 bits (a low byte plus a high nibble, see compress_lrs), so 4095 is
// the largest that fits.
constexpr std::size_t kWindow = 4095;  // largest back-reference distance
constexpr std::size_t kMinMatch = 3;   // shorter matches are not worth a token
// The length is stored in a 4-bit nibble as length - 2, so 17 is the most that fits (17 - 2 = 15).
constexpr std::size_t kMaxMatch = 17;
// The match table has 1 << 12 = 4096 slots.
constexpr std::size_t kHashBits = 12;

// Packs the three bytes at p into a 24-bit little-endian value, multiplies it and keeps the top
// kHashBits bits of the 32-bit product, giving an index below 4096. Callers must ensure three
// bytes are readable at p.
std::size_t hash3(const std::uint8_t* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

// Little-endian u32, used for chain links and for the size prefix of compressed data.
void store_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}

// The directory tree as laid out before offsets are known.
struct NodePlan {
  std::vector<std::size_t> entries;   // positions in the id-sorted file order
  std::vector<std::size_t> children;  // node numbers; kNoChild where empty
};
// Marks an empty child slot; see the zero-share case in plan.
constexpr std::size_t kNoChild = static_cast<std::size_t>(-1);

// Lays out the directory tree before any offset is known. Nodes are numbered in creation order,
// depth first, so the root is node 0 and every parent precedes its children. The shape depends
// only on the file count and the capacity, so planning the same count twice gives the same tree.
class TreePlanner {
 public:
  explicit TreePlanner(std::size_t capacity) : m_(capacity) {}

  // Builds the subtree holding sorted files [lo, hi) and returns its node
  // number (kNoChild for an empty range below the root).
  std::size_t plan(std::size_t lo, std::size_t hi) {
    const std::size_t n = hi - lo;
    // The node number is taken before recursing, so it precedes every node of its subtree.
    const std::size_t self = nodes_.size();
    // nodes_ may reallocate during the recursive calls below, so the code indexes nodes_[self]
    // instead of holding a reference.
    nodes_.emplace_back();
    // Ranges that fit become leaves; this includes the empty range at the root when there are no
    // files.
    if (n <= m_) {
      for (std::size_t i = lo; i < hi; ++i) nodes_[self].entries.push_back(i);
      return self;
    }
    // The lowest height whose full tree holds n entries; the children are
    // one level lower, each holding at most c. k separators in this node
    // leave n - k entries for the k + 1 children, shared out evenly with
    // the first children taking the remainder (so child 0 is never empty).
    std::uint64_t c = m_;  // capacity of a tree of height 1
    while ((m_ + 1) * c + m_ < n) c = (m_ + 1) * c + m_;
    // k = ceil((n - c) / (c + 1)): the fewest separators that leave no
    // child over capacity; at most m because a tree one level higher
    // holds n.
    const std::size_t k = static_cast<std::size_t>((n - c + (c + 1) - 1) / (c + 1));
    // Example with m = 61: n = 3843 leaves c at 61 (62 * 61 + 61 = 3843 is not below n), so k =
    // ceil(3782 / 62) = 61 and each of the 62 children gets 61 files. n = 3844 raises c to 3843,
    // so k = 1 and the two children get 1922 and 1921.
    const std::size_t rest = n - k;
    const std::size_t base = rest / (k + 1);
    const std::size_t extra = rest % (k + 1);
    std::size_t at = lo;
    // Each child's share is placed first, then the next sorted position becomes a separator, so an
    // in-order walk meets the files in id order.
    for (std::size_t j = 0; j <= k; ++j) {
      const std::size_t share = base + (j < extra ? 1 : 0);
      // A share is zero only when rest < k + 1. Example: m = 1 and n = 2 give k = 1 and rest = 1,
      // so the children get 1 and 0 files.
      const std::size_t child = share == 0 ? kNoChild : plan(at, at + share);
      nodes_[self].children.push_back(child);
      at += share;
      if (j < k) nodes_[self].entries.push_back(at++);
    }
    return self;
  }

  std::vector<NodePlan>& nodes() { return nodes_; }

 private:
  // Entries per node; both callers have already checked that it is 1 to 61.
  std::uint64_t m_;
  std::vector<NodePlan> nodes_;
};

// Block offsets of one chain, in chain order.
struct Chain {
  std::uint64_t first = 0;   // offset of the first block (0 for no data)
  std::uint64_t blocks = 0;  // number of blocks
  bool reversed = false;
  // Offset of the j-th block in chain order. Forward chains ascend from first. Reversed chains put
  // block 0 at the highest offset and walk down: with first 1000, 3 blocks and block size 64, the
  // blocks sit at 1128, 1064 and 1000.
  std::uint64_t block(std::uint64_t j, std::uint32_t block_size) const {
    return first + (reversed ? blocks - 1 - j : j) * block_size;
  }
};

// Fills an image that is already sized. Each block gets the next block's offset (0 on the last
// block) and then up to block_size - 4 payload bytes. Because blocks is ceil(size / payload), from
// stays below data.size(), and the last block takes the remainder with its tail left as the zeros
// already in out.
void write_chain(std::vector<std::uint8_t>& out, const Chain& chain, std::uint32_t block_size,
                 std::span<const std::uint8_t> data) {
  const std::size_t payload = block_size - 4;
  for (std::uint64_t j = 0; j < chain.blocks; ++j) {
    const std::uint64_t at = chain.block(j, block_size);
    // The 4 GiB check in build_archive keeps this cast exact.
    const std::uint32_t link = j + 1 < chain.blocks ? static_cast<std::uint32_t>(chain.block(j + 1, block_size)) : 0;
    store_u32(out.data() + at, link);
    const std::size_t from = static_cast<std::size_t>(j) * payload;
    const std::size_t len = std::min(payload, data.size() - from);
    std::memcpy(out.data() + at + 4, data.data() + from, len);
  }
}

}  // namespace

// The output is the input size as a u32, then groups of up to eight tokens, each group led by a
// flag byte. The flag bits, most significant first, mark a back-reference (1) or a literal (0). A
// literal is one byte. A back-reference is two bytes: the distance's low byte, then distance bits
// 8 to 11 in the high nibble with length - 2 in the low nibble. The table keeps only the latest
// position per hash, and matches are taken greedily.
std::vector<std::uint8_t> compress_lrs(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out;
  // Reserves for the all-literal worst case: one flag byte per eight literals on top of the data.
  out.reserve(4 + data.size() + data.size() / 8 + 1);
  out.resize(4);
  store_u32(out.data(), static_cast<std::uint32_t>(data.size()));

  // -1 marks an empty slot; positions are stored signed so that this mark cannot clash with
  // position 0.
  std::vector<std::int64_t> table(std::size_t{1} << kHashBits, -1);
  const std::size_t n = data.size();
  std::size_t pos = 0;
  auto remember = [&](std::size_t p) {
    if (p + kMinMatch <= n) table[hash3(&data[p])] = static_cast<std::int64_t>(p);
  };
  while (pos < n) {
    // Placeholder flag byte; its bits are set as this group emits back-references.
    const std::size_t flag_at = out.size();
    out.push_back(0);
    for (unsigned bit = 0; bit < 8 && pos < n; ++bit) {
      std::size_t length = 0;
      std::size_t distance = 0;
      // A token starting within two bytes of the end is always a literal, though an earlier match
      // may run up to the end.
      if (pos + kMinMatch <= n) {
        const std::int64_t candidate = table[hash3(&data[pos])];
        // A hit can be a hash collision or lie outside the window. The byte comparison below
        // decides, and a match shorter than three bytes falls back to a literal.
        if (candidate >= 0 && pos - static_cast<std::size_t>(candidate) <= kWindow) {
          const std::size_t from = static_cast<std::size_t>(candidate);
          // The source may run into the bytes being encoded. For example, six 'a' give a literal
          // and then distance 1 with length 5.
          const std::size_t limit = std::min(kMaxMatch, n - pos);
          while (length < limit && data[from + length] == data[pos + length]) ++length;
          distance = pos - from;
        }
      }
      if (length >= kMinMatch) {
        out[flag_at] = static_cast<std::uint8_t>(out[flag_at] | (0x80u >> bit));
        out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
        // Example: distance 300 (0x12C) with length 17 gives 0x2C, then 0x10 | 15 = 0x1F.
        out.push_back(static_cast<std::uint8_t>(((distance >> 4) & 0xF0) | (length - 2)));
        // Every covered position is hashed, so later data can refer into the match.
        for (std::size_t k = 0; k < length; ++k) remember(pos + k);
        pos += length;
      } else {
        remember(pos);
        out.push_back(data[pos]);
        ++pos;
      }
    }
  }
  return out;
}

// Validates the options, stores each file (compressed or not), sorts an index by id, plans the
// tree and assigns offsets to every chain. It then writes the header, the nodes and the files into
// one zeroed buffer. Each entry points at its file's first chain block and records the stored
// size, not the original size.
dat::DatResult<std::vector<std::uint8_t>> build_archive(std::span<const ArchiveFile> files,
                                                        const ArchiveOptions& options) {
  using dat::DatError;
  const std::uint32_t block_size = options.block_size;
  // Each block needs at least one payload byte. Otherwise block_size - 4 is zero or wraps, and the
  // block count division breaks.
  if (block_size <= 4) return common::Err{DatError::other("block size must exceed 4")};
  const std::size_t capacity = options.max_entries_per_node;
  if (capacity < 1 || capacity > dat::kNodeMaxEntries) {
    return common::Err{DatError::other("entries per node must be 1 to 61")};
  }

  // Stored bytes of every file.
  std::vector<std::vector<std::uint8_t>> compressed(files.size());
  // Each view points into compressed or into the caller's data, so compressed must not be resized
  // while the views are in use.
  std::vector<std::span<const std::uint8_t>> stored(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].compress) {
      compressed[i] = compress_lrs(files[i].data);
      stored[i] = compressed[i];
    } else {
      stored[i] = files[i].data;
    }
    // Entry sizes are u32.
    if (stored[i].size() > 0xFFFFFFFFu) return common::Err{DatError::other("file larger than 4 GiB")};
  }

  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The stable sort keeps input order for equal ids, so the tree's in-order walk meets duplicates
  // in that order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return files[a].id < files[b].id; });

  TreePlanner planner(capacity);
  planner.plan(0, order.size());  // node 0 is the root (an empty leaf for no files)
  const std::vector<NodePlan>& nodes = planner.nodes();

  // Offsets: nodes first (root at the first block), then the files.
  const std::uint64_t payload = block_size - 4;
  // Chains start right after the header, so the bytes before kHeaderOffset stay zero.
  std::uint64_t cursor = dat::kHeaderOffset + dat::kHeaderSize;
  // Hands out consecutive ranges in call order: all nodes in plan order, then the files in input
  // order (not id order). An empty file gets no blocks and keeps first at 0. Example: block size
  // 64 gives a payload of 60, so a 1716-byte node takes 29 blocks.
  auto allocate = [&](std::uint64_t length) {
    Chain c;
    c.blocks = (length + payload - 1) / payload;
    c.reversed = options.block_order == BlockOrder::kReversed;
    if (c.blocks > 0) c.first = cursor;
    cursor += c.blocks * block_size;
    return c;
  };
  std::vector<Chain> node_chains;
  node_chains.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) node_chains.push_back(allocate(dat::kNodeSize));
  std::vector<Chain> file_chains;
  file_chains.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) file_chains.push_back(allocate(stored[i].size()));
  // Checked once every chain is allocated, because offsets, links and file_size are all stored as
  // u32.
  if (cursor > 0xFFFFFFFFu) return common::Err{DatError::other("archive larger than 4 GiB")};

  // The buffer is zero-filled, so unused payload tails and the area before the header read as
  // zeros.
  std::vector<std::uint8_t> out(static_cast<std::size_t>(cursor), 0);
  dat::DatHeader header = options.header;
  header.block_size = block_size;
  header.file_size = static_cast<std::uint32_t>(cursor);
  // With reversed chains, the root's first block is the highest block of its chain, not the first
  // one allocated.
  header.root_offset = static_cast<std::uint32_t>(node_chains[0].block(0, block_size));
  const auto head = header_bytes(header);
  std::memcpy(out.data() + dat::kHeaderOffset, head.data(), head.size());

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    RawNode raw;
    // Only the slots for real children are set; leaves and kNoChild slots keep the value RawNode
    // starts with.
    for (std::size_t j = 0; j < nodes[i].children.size(); ++j) {
      const std::size_t child = nodes[i].children[j];
      if (child != kNoChild) raw.branches[j] = static_cast<std::uint32_t>(node_chains[child].block(0, block_size));
    }
    raw.entry_count = static_cast<std::uint32_t>(nodes[i].entries.size());
    for (const std::size_t sorted_pos : nodes[i].entries) {
      const std::size_t f = order[sorted_pos];
      dat::DatFileEntry e;
      // Compressed files get kEntryCompressed on top of the caller's flags.
      e.bit_flags = files[f].bit_flags | (files[f].compress ? dat::kEntryCompressed : 0);
      e.id = files[f].id;
      // An empty file is recorded with offset 0.
      e.offset = file_chains[f].blocks > 0 ? static_cast<std::uint32_t>(file_chains[f].block(0, block_size)) : 0;
      e.size = static_cast<std::uint32_t>(stored[f].size());
      e.timestamp = files[f].timestamp;
      e.version = files[f].version;
      raw.entries.push_back(e);
    }
    write_chain(out, node_chains[i], block_size, node_bytes(raw));
  }
  // Files are written in input order, matching their allocation.
  for (std::size_t f = 0; f < files.size(); ++f) write_chain(out, file_chains[f], block_size, stored[f]);
  return out;
}

// Adds the files in input order, which is the order build_archive allocates them, so the file
// holds the same bytes.
dat::DatResult<common::Ok> write_archive(const std::filesystem::path& path, std::span<const ArchiveFile> files,
                                         const ArchiveOptions& options) {
  QM_ASSIGN_OR_RETURN(auto writer, ArchiveFileWriter::create(path, files.size(), options));
  for (const ArchiveFile& file : files) QM_TRY(writer.add(file));
  return writer.finish();
}

namespace {

// Threshold (4 MiB) for buffered chain bytes and node-area pieces before a write.
constexpr std::size_t kFlushAt = std::size_t{4} << 20;

// The blocks of `chain`, `block_size` each, laid out from chain.first on
// into `out` (which grows by the chain's length); padding stays zero.
void append_chain(std::vector<std::uint8_t>& out, const Chain& chain, std::uint32_t block_size,
                  std::span<const std::uint8_t> data) {
  const std::size_t base = out.size();
  out.resize(base + static_cast<std::size_t>(chain.blocks * block_size), 0);
  const std::size_t payload = block_size - 4;
  for (std::uint64_t j = 0; j < chain.blocks; ++j) {
    // out's end before the resize stands for file offset chain.first, so each block goes at its
    // offset relative to first. Reversed chains therefore fill the new range from the back.
    std::uint8_t* at = out.data() + base + static_cast<std::size_t>(chain.block(j, block_size) - chain.first);
    const std::uint32_t link = j + 1 < chain.blocks ? static_cast<std::uint32_t>(chain.block(j + 1, block_size)) : 0;
    store_u32(at, link);
    const std::size_t from = static_cast<std::size_t>(j) * payload;
    const std::size_t len = std::min(payload, data.size() - from);
    std::memcpy(at + 4, data.data() + from, len);
  }
}

// ceil(length / (block_size - 4)), and 0 for length 0; the same rule as build_archive's allocate.
std::uint64_t blocks_for(std::uint64_t length, std::uint32_t block_size) {
  const std::uint64_t payload = block_size - 4;
  return (length + payload - 1) / payload;
}

}  // namespace

// Checks the options before opening, so a refused call creates no file. It plans the tree only to
// count nodes. The node area, nodes * node_blocks * block_size bytes after the header, is skipped,
// and file chains start after it, exactly where build_archive's allocate puts them.
dat::DatResult<ArchiveFileWriter> ArchiveFileWriter::create(const std::filesystem::path& path, std::size_t file_count,
                                                            const ArchiveOptions& options) {
  using dat::DatError;
  if (options.block_size <= 4) return common::Err{DatError::other("block size must exceed 4")};
  if (options.max_entries_per_node < 1 || options.max_entries_per_node > dat::kNodeMaxEntries) {
    return common::Err{DatError::other("entries per node must be 1 to 61")};
  }
  TreePlanner planner(options.max_entries_per_node);
  planner.plan(0, file_count);
  const std::uint64_t node_blocks = blocks_for(dat::kNodeSize, options.block_size);

  // The file is truncated. Bytes before the node area are written only by finish.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return common::Err{DatError::path_error(path, common::IoError::from_errno(errno))};
  ArchiveFileWriter w;
  w.fd_ = dat::FileDescriptor(fd);
  w.options_ = options;
  w.file_count_ = file_count;
  w.node_area_end_ = dat::kHeaderOffset + dat::kHeaderSize + planner.nodes().size() * node_blocks * options.block_size;
  w.cursor_ = w.node_area_end_;
  w.entries_.reserve(file_count);
  return w;
}

ArchiveFileWriter::~ArchiveFileWriter() = default;

// A positional write, so the head, the nodes and the data can be written in any order without
// depending on the descriptor's current offset.
dat::DatResult<common::Ok> ArchiveFileWriter::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  auto written = common::pwrite_all(fd_.get(), bytes, offset);
  if (!written.ok()) return common::Err{dat::DatError(written.error())};
  return common::Ok{};
}

// pending_ holds the bytes that end at cursor_, so it is written at cursor_ - pending_.size(). On
// failure the buffer is kept.
dat::DatResult<common::Ok> ArchiveFileWriter::flush() {
  // The result is handed on as it is: g++ 12 at -O3 misreads the error's
  // move through QM_TRY here as a read of uninitialised memory.
  auto written = write_at(cursor_ - pending_.size(), pending_);
  if (written.ok()) pending_.clear();
  return written;
}

// Follows build_archive's per-file steps. The file's bytes are stored, its chain goes at cursor_,
// and its entry is kept in arrival order for finish to sort. The count and size checks fail before
// any state changes.
dat::DatResult<common::Ok> ArchiveFileWriter::add(const ArchiveFile& file) {
  using dat::DatError;
  if (finished_ || entries_.size() >= file_count_) return common::Err{DatError::other("more files than announced")};
  std::vector<std::uint8_t> compressed;
  std::span<const std::uint8_t> stored = file.data;
  if (file.compress) {
    compressed = compress_lrs(file.data);
    stored = compressed;
  }
  if (stored.size() > 0xFFFFFFFFu) return common::Err{DatError::other("file larger than 4 GiB")};

  const std::uint32_t block_size = options_.block_size;
  Chain chain;
  chain.blocks = blocks_for(stored.size(), block_size);
  chain.reversed = options_.block_order == BlockOrder::kReversed;
  if (chain.blocks > 0) chain.first = cursor_;
  // Checked before appending, so a refused file leaves nothing buffered.
  if (cursor_ + chain.blocks * block_size > 0xFFFFFFFFu)
    return common::Err{DatError::other("archive larger than 4 GiB")};
  append_chain(pending_, chain, block_size, stored);
  cursor_ += chain.blocks * block_size;

  dat::DatFileEntry e;
  e.bit_flags = file.bit_flags | (file.compress ? dat::kEntryCompressed : 0);
  e.id = file.id;
  e.offset = chain.blocks > 0 ? static_cast<std::uint32_t>(chain.block(0, block_size)) : 0;
  e.size = static_cast<std::uint32_t>(stored.size());
  e.timestamp = file.timestamp;
  e.version = file.version;
  entries_.push_back(e);
  // Flushes once the buffer reaches 4 MiB; a single large file can make one write much bigger than
  // that.
  if (pending_.size() >= kFlushAt) QM_TRY(flush());
  return common::Ok{};
}

// Order matters here. First the data buffer is flushed. Then the entries are sorted by id and the
// tree is planned again, which gives the shape create counted. The head is written at offset 0,
// and the node area after it in pieces of about 4 MiB. finished_ is set before any writing, so
// after a call to finish, even a failed one, every later add and finish fails.
dat::DatResult<common::Ok> ArchiveFileWriter::finish() {
  using dat::DatError;
  if (finished_) return common::Err{DatError::other("archive already finished")};
  if (entries_.size() != file_count_) return common::Err{DatError::other("fewer files than announced")};
  finished_ = true;
  QM_TRY(flush());

  std::vector<std::uint32_t> order(entries_.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return entries_[a].id < entries_[b].id; });
  TreePlanner planner(options_.max_entries_per_node);
  planner.plan(0, order.size());
  const std::vector<NodePlan>& nodes = planner.nodes();

  const std::uint32_t block_size = options_.block_size;
  const std::uint64_t node_blocks = blocks_for(dat::kNodeSize, block_size);
  // Nodes sit back to back right after the header, node_blocks blocks each, matching
  // build_archive's allocation.
  auto node_chain = [&](std::size_t i) {
    Chain c;
    c.first = dat::kHeaderOffset + dat::kHeaderSize + i * node_blocks * block_size;
    c.blocks = node_blocks;
    c.reversed = options_.block_order == BlockOrder::kReversed;
    return c;
  };

  // The head: zeros up to the header, the header, then every node.
  dat::DatHeader header = options_.header;
  header.block_size = block_size;
  // cursor_ is the end of the last file chain, or the end of the node area when no file has data.
  header.file_size = static_cast<std::uint32_t>(cursor_);
  header.root_offset = static_cast<std::uint32_t>(node_chain(0).block(0, block_size));
  // Zeros from offset 0 up to the header, then the header; nodes and data lie beyond it, so this
  // write overlaps neither.
  std::vector<std::uint8_t> head(dat::kHeaderOffset, 0);
  const auto header_part = header_bytes(header);
  head.insert(head.end(), header_part.begin(), header_part.end());
  QM_TRY(write_at(0, head));

  std::vector<std::uint8_t> area;
  std::uint64_t area_at = dat::kHeaderOffset + dat::kHeaderSize;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    RawNode raw;
    for (std::size_t j = 0; j < nodes[i].children.size(); ++j) {
      const std::size_t child = nodes[i].children[j];
      if (child != kNoChild) raw.branches[j] = static_cast<std::uint32_t>(node_chain(child).block(0, block_size));
    }
    raw.entry_count = static_cast<std::uint32_t>(nodes[i].entries.size());
    for (const std::size_t sorted_pos : nodes[i].entries) raw.entries.push_back(entries_[order[sorted_pos]]);
    append_chain(area, node_chain(i), block_size, node_bytes(raw));
    // Written when the buffer is large or after the last node. There is always a root, so the area
    // is written at least once.
    if (area.size() >= kFlushAt || i + 1 == nodes.size()) {
      QM_TRY(write_at(area_at, area));
      area_at += area.size();
      area.clear();
    }
  }
  // release hands the descriptor over so that FileDescriptor does not close it again; an error
  // from close is returned.
  if (::close(fd_.release()) != 0) return common::Err{DatError(common::IoError::from_errno(errno))};
  return common::Ok{};
}

// owned closes the descriptor if write_all fails. On success it is released and closed here, so an
// error from close is reported.
dat::DatResult<common::Ok> write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return common::Err{dat::DatError::path_error(path, common::IoError::from_errno(errno))};
  dat::FileDescriptor owned(fd);
  QM_TRY(common::write_all(fd, bytes));
  if (::close(owned.release()) != 0) return common::Err{dat::DatError(common::IoError::from_errno(errno))};
  return common::Ok{};
}

// The field order fixes the header layout: fifteen u32 fields, the version string bytes, then
// version_minor. The tests read magic, block size, file size and root at header offsets 0, 4, 8
// and 32.
std::vector<std::uint8_t> header_bytes(const dat::DatHeader& h) {
  ByteWriter w;
  w.u32(h.magic).u32(h.block_size).u32(h.file_size).u32(h.dataset).u32(h.subset);
  w.u32(h.free_head).u32(h.free_tail).u32(h.free_count).u32(h.root_offset);
  w.u32(h.new_lru).u32(h.old_lru).u32(h.use_lru).u32(h.master_map_id);
  w.u32(h.engine_version).u32(h.game_version);
  w.bytes(h.version_string);
  w.u32(h.version_minor);
  return std::move(w).bytes();
}

// 24 bytes: six u32 in this order; id is the second field.
std::vector<std::uint8_t> entry_bytes(const dat::DatFileEntry& e) {
  ByteWriter w;
  w.u32(e.bit_flags).u32(e.id).u32(e.offset).u32(e.size).u32(e.timestamp).u32(e.version);
  return std::move(w).bytes();
}

// Writes every branch slot, then entry_count exactly as given, then at most kNodeMaxEntries
// entries, then zeros up to kNodeSize. The count is not checked against the entries.
std::vector<std::uint8_t> node_bytes(const RawNode& node) {
  ByteWriter w;
  for (const std::uint32_t b : node.branches) w.u32(b);
  w.u32(node.entry_count);
  const std::size_t n = std::min(node.entries.size(), dat::kNodeMaxEntries);
  for (std::size_t i = 0; i < n; ++i) w.bytes(entry_bytes(node.entries[i]));
  w.zeros(dat::kNodeSize - w.size());
  return std::move(w).bytes();
}

}  // namespace quillmoor::authoring
