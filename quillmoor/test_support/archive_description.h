// A small description of an archive, for the archive fuzzer's
// structure-aware mutator: header fields and block size, files with their
// contents (stored plain or compressed), a directory of nodes whose branches
// name other nodes (so trees, loops and shared children are all one field
// away), and damage to the block links (loops, shared tails, links past the
// end, early ends) and to the image's length.
//
// `encode` and `decode` turn a description into fuzzer bytes and back (decode
// refuses anything that is not exactly an encoding, so the two are inverse);
// `render` writes the archive image it describes with the authoring writers'
// raw pieces; `expected_index` says what opening the image must give when
// the description is a well-formed tree; `mutate` and `cross_over` are the
// mutator's moves. Header-only: the archive library cannot depend on the
// writers, so this lives beside the fuzzer that uses it and its test.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/test_support/raw_archive.h"

namespace quillmoor::test_support::archive_description {

using dat::BinReader;
using dat::DatDatabase;
using dat::DatError;
using dat::DatFileEntry;
using dat::DatHeader;
using dat::DatResult;
using dat::kEntryCompressed;
using dat::kHeaderOffset;
using dat::kHeaderSize;
using dat::kMaxDirectoryDepth;
using dat::kNodeBranches;
using dat::kNodeMaxEntries;
using dat::kNodeSize;

using Bytes = std::vector<std::uint8_t>;

// "QMAD": inputs that begin otherwise are raw archive images.
inline constexpr std::array<std::uint8_t, 4> kMagic = {'Q', 'M', 'A', 'D'};
inline constexpr std::size_t kMaxFiles = 48;
inline constexpr std::size_t kMaxNodes = 48;
inline constexpr std::size_t kMaxBranches = 62;
inline constexpr std::size_t kMaxDamages = 16;
inline constexpr std::size_t kMaxFileBytes = 0xFFFF;
// Larger blocks only make the image longer; 0 to 4 are kept (they carry no
// payload and the opener must refuse them).
inline constexpr std::uint32_t kMaxBlockSize = 8192;
// Images beyond this are not written (render gives an empty image).
inline constexpr std::uint64_t kMaxImage = std::uint64_t{8} << 20;

// How the blocks of the chains are placed: each chain's blocks one after
// the other, each chain's blocks in descending offsets (every link points
// back), or the chains' blocks taken in turns (no link names the next block).
enum class Layout : std::uint8_t { kForward, kReversed, kInterleaved };
inline constexpr std::uint8_t kLayouts = 3;

struct FileDesc {
  std::uint32_t id = 0;
  std::uint32_t bit_flags = 0;  // stored as given; bit 0 is added when `compress`
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
  bool compress = false;
  Bytes data;  // before compression
  friend bool operator==(const FileDesc&, const FileDesc&) = default;
};

// One directory entry: the file at `file` (taken modulo the number of
// files), with its stored size, first block or flags replaced if asked.
struct EntryDesc {
  std::uint16_t file = 0;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> offset;
  std::uint32_t flags_xor = 0;
  friend bool operator==(const EntryDesc&, const EntryDesc&) = default;
};

// What a branch names: a node (index modulo the number of nodes), a raw
// offset, or the first block of a file's data (index modulo the files).
enum class Target : std::uint8_t { kNode, kRaw, kFileData };
inline constexpr std::uint8_t kTargets = 3;

struct BranchDesc {
  std::uint8_t slot = 0;  // 0 to 61; a later branch in the same slot wins
  Target target = Target::kNode;
  std::uint32_t value = 0;
  friend bool operator==(const BranchDesc&, const BranchDesc&) = default;
};

struct NodeDesc {
  std::vector<EntryDesc> entries;            // at most 61
  std::optional<std::uint32_t> entry_count;  // stored instead of the number of entries
  std::vector<BranchDesc> branches;          // at most 62
  friend bool operator==(const NodeDesc&, const NodeDesc&) = default;
};

// Chains are numbered nodes first, then files. Block numbers are taken
// modulo the chain's blocks; chains without blocks are left alone.
enum class Damage : std::uint8_t {
  kLoop,       // the link names a block of the same chain
  kShareTail,  // the link names a block of another chain
  kPastEnd,    // the link names image length + value
  kEnd,        // the link is 0: the rest is read from that block on
};
inline constexpr std::uint8_t kDamages = 4;

struct DamageDesc {
  Damage kind = Damage::kLoop;
  std::uint16_t chain = 0;
  std::uint16_t block = 0;
  std::uint16_t other_chain = 0;
  std::uint16_t other_block = 0;
  std::uint32_t value = 0;
  friend bool operator==(const DamageDesc&, const DamageDesc&) = default;
};

struct ArchiveDescription {
  // block_size is the layout's block size (at most kMaxBlockSize);
  // root_offset is stored only with `raw_root`, otherwise the root is node 0
  // (0 without nodes). The other fields are stored as given.
  DatHeader header;
  bool raw_root = false;
  Layout layout = Layout::kForward;
  std::vector<FileDesc> files;
  std::vector<NodeDesc> nodes;
  std::vector<DamageDesc> damages;
  std::optional<std::uint32_t> truncate_to;  // the image cut to this length
  friend bool operator==(const ArchiveDescription&, const ArchiveDescription&) = default;
};

// --- Encoding ----------------------------------------------------------------

namespace detail {

class Out {
 public:
  void u8(std::uint8_t v) { bytes_.push_back(v); }
  void u16(std::uint16_t v) { put(v, 2); }
  void u32(std::uint32_t v) { put(v, 4); }
  void raw(const Bytes& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  Bytes take() { return std::move(bytes_); }

 private:
  void put(std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  Bytes bytes_;
};

class In {
 public:
  In(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool u8(std::uint8_t& v) {
    std::uint32_t w;
    if (!get(w, 1)) return false;
    v = static_cast<std::uint8_t>(w);
    return true;
  }
  bool u16(std::uint16_t& v) {
    std::uint32_t w;
    if (!get(w, 2)) return false;
    v = static_cast<std::uint16_t>(w);
    return true;
  }
  bool u32(std::uint32_t& v) { return get(v, 4); }
  bool raw(Bytes& out, std::size_t n) {
    if (size_ - at_ < n) return false;
    out.assign(data_ + at_, data_ + at_ + n);
    at_ += n;
    return true;
  }
  bool at_end() const { return at_ == size_; }

 private:
  bool get(std::uint32_t& v, int n) {
    if (size_ - at_ < static_cast<std::size_t>(n)) return false;
    v = 0;
    for (int i = 0; i < n; ++i) v |= std::uint32_t{data_[at_ + i]} << (8 * i);
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

inline void put_optional(Out& out, const std::optional<std::uint32_t>& v) {
  out.u8(v ? 1 : 0);
  if (v) out.u32(*v);
}

inline bool get_optional(In& in, std::optional<std::uint32_t>& v) {
  std::uint8_t present;
  if (!in.u8(present) || present > 1) return false;
  v.reset();
  if (present == 0) return true;
  std::uint32_t value;
  if (!in.u32(value)) return false;
  v = value;
  return true;
}

}  // namespace detail

inline Bytes encode(const ArchiveDescription& d) {
  detail::Out out;
  out.raw(Bytes(kMagic.begin(), kMagic.end()));
  out.raw(authoring::header_bytes(d.header));
  out.u8(static_cast<std::uint8_t>((d.raw_root ? 1 : 0) | (static_cast<std::uint8_t>(d.layout) << 1)));
  detail::put_optional(out, d.truncate_to);
  out.u8(static_cast<std::uint8_t>(d.files.size()));
  for (const FileDesc& f : d.files) {
    out.u32(f.id);
    out.u32(f.bit_flags);
    out.u32(f.timestamp);
    out.u32(f.version);
    out.u8(f.compress ? 1 : 0);
    out.u16(static_cast<std::uint16_t>(f.data.size()));
    out.raw(f.data);
  }
  out.u8(static_cast<std::uint8_t>(d.nodes.size()));
  for (const NodeDesc& n : d.nodes) {
    out.u8(static_cast<std::uint8_t>(n.entries.size()));
    for (const EntryDesc& e : n.entries) {
      out.u16(e.file);
      detail::put_optional(out, e.size);
      detail::put_optional(out, e.offset);
      out.u32(e.flags_xor);
    }
    detail::put_optional(out, n.entry_count);
    out.u8(static_cast<std::uint8_t>(n.branches.size()));
    for (const BranchDesc& b : n.branches) {
      out.u8(b.slot);
      out.u8(static_cast<std::uint8_t>(b.target));
      out.u32(b.value);
    }
  }
  out.u8(static_cast<std::uint8_t>(d.damages.size()));
  for (const DamageDesc& g : d.damages) {
    out.u8(static_cast<std::uint8_t>(g.kind));
    out.u16(g.chain);
    out.u16(g.block);
    out.u16(g.other_chain);
    out.u16(g.other_block);
    out.u32(g.value);
  }
  return out.take();
}

// The description `data` encodes, or nothing when it is not exactly an
// encoding (other magic, a value out of range, bytes missing or left over).
inline std::optional<ArchiveDescription> decode(const std::uint8_t* data, std::size_t size) {
  if (size < kMagic.size() || std::memcmp(data, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  detail::In in(data + kMagic.size(), size - kMagic.size());
  ArchiveDescription d;
  Bytes head;
  if (!in.raw(head, kHeaderSize)) return std::nullopt;
  BinReader header_reader(head);
  auto header = DatHeader::read(header_reader);
  if (!header.ok() || header->block_size > kMaxBlockSize) return std::nullopt;
  d.header = *header;
  std::uint8_t flags;
  if (!in.u8(flags) || (flags >> 1) >= kLayouts) return std::nullopt;
  d.raw_root = (flags & 1) != 0;
  d.layout = static_cast<Layout>(flags >> 1);
  if (!detail::get_optional(in, d.truncate_to)) return std::nullopt;

  std::uint8_t count;
  if (!in.u8(count) || count > kMaxFiles) return std::nullopt;
  d.files.resize(count);
  for (FileDesc& f : d.files) {
    std::uint8_t compress;
    std::uint16_t length;
    if (!in.u32(f.id) || !in.u32(f.bit_flags) || !in.u32(f.timestamp) || !in.u32(f.version) || !in.u8(compress) ||
        compress > 1 || !in.u16(length) || !in.raw(f.data, length)) {
      return std::nullopt;
    }
    f.compress = compress == 1;
  }
  if (!in.u8(count) || count > kMaxNodes) return std::nullopt;
  d.nodes.resize(count);
  for (NodeDesc& n : d.nodes) {
    std::uint8_t entries;
    if (!in.u8(entries) || entries > kNodeMaxEntries) return std::nullopt;
    n.entries.resize(entries);
    for (EntryDesc& e : n.entries) {
      if (!in.u16(e.file) || !detail::get_optional(in, e.size) || !detail::get_optional(in, e.offset) ||
          !in.u32(e.flags_xor)) {
        return std::nullopt;
      }
    }
    std::uint8_t branches;
    if (!detail::get_optional(in, n.entry_count) || !in.u8(branches) || branches > kMaxBranches) {
      return std::nullopt;
    }
    n.branches.resize(branches);
    for (BranchDesc& b : n.branches) {
      std::uint8_t target;
      if (!in.u8(b.slot) || b.slot >= kNodeBranches || !in.u8(target) || target >= kTargets || !in.u32(b.value)) {
        return std::nullopt;
      }
      b.target = static_cast<Target>(target);
    }
  }
  if (!in.u8(count) || count > kMaxDamages) return std::nullopt;
  d.damages.resize(count);
  for (DamageDesc& g : d.damages) {
    std::uint8_t kind;
    if (!in.u8(kind) || kind >= kDamages || !in.u16(g.chain) || !in.u16(g.block) || !in.u16(g.other_chain) ||
        !in.u16(g.other_block) || !in.u32(g.value)) {
      return std::nullopt;
    }
    g.kind = static_cast<Damage>(kind);
  }
  if (!in.at_end()) return std::nullopt;
  return d;
}

// --- Rendering ---------------------------------------------------------------

// The bytes a file stores: compressed or as given.
inline Bytes stored_bytes(const FileDesc& f) { return f.compress ? authoring::compress_lrs(f.data) : f.data; }

// The flags a file's entry stores (before an entry's own flags_xor).
inline std::uint32_t stored_flags(const FileDesc& f) { return f.bit_flags | (f.compress ? kEntryCompressed : 0); }

// The archive image. Empty when it would exceed kMaxImage.
inline Bytes render(const ArchiveDescription& d) {
  const std::uint32_t block_size = d.header.block_size;
  const bool blocks = block_size > 4;  // otherwise every chain is one run of bytes
  const std::uint64_t payload = blocks ? block_size - 4 : 0;

  std::vector<Bytes> data;  // every chain's bytes, nodes first
  data.reserve(d.nodes.size() + d.files.size());
  for (std::size_t i = 0; i < d.nodes.size(); ++i) data.emplace_back(kNodeSize, 0);  // filled in below
  for (const FileDesc& f : d.files) data.push_back(stored_bytes(f));
  const std::size_t chains = data.size();

  // Block offsets of every chain, in chain order.
  std::vector<std::vector<std::uint64_t>> at(chains);
  std::vector<std::uint64_t> count(chains);
  for (std::size_t c = 0; c < chains; ++c) {
    const std::uint64_t n = data[c].size();
    count[c] = n == 0 ? 0 : blocks ? (n + payload - 1) / payload : 1;
  }
  std::uint64_t cursor = kHeaderOffset + kHeaderSize;
  auto stride = [&](std::size_t c) { return blocks ? std::uint64_t{block_size} : 4 + data[c].size(); };
  std::uint64_t total = cursor;
  for (std::size_t c = 0; c < chains; ++c) total += count[c] * stride(c);
  if (total > kMaxImage) return {};
  if (d.layout == Layout::kInterleaved) {
    for (std::uint64_t round = 0;; ++round) {
      bool any = false;
      for (std::size_t c = 0; c < chains; ++c) {
        if (round >= count[c]) continue;
        at[c].push_back(cursor);
        cursor += stride(c);
        any = true;
      }
      if (!any) break;
    }
  } else {
    for (std::size_t c = 0; c < chains; ++c) {
      for (std::uint64_t j = 0; j < count[c]; ++j) {
        at[c].push_back(cursor);
        cursor += stride(c);
      }
      if (d.layout == Layout::kReversed) std::reverse(at[c].begin(), at[c].end());
    }
  }
  auto first = [&](std::size_t c) -> std::uint32_t { return at[c].empty() ? 0 : static_cast<std::uint32_t>(at[c][0]); };

  // The nodes' bytes, now that every offset is known.
  for (std::size_t i = 0; i < d.nodes.size(); ++i) {
    const NodeDesc& n = d.nodes[i];
    authoring::RawNode raw;
    for (const BranchDesc& b : n.branches) {
      std::uint32_t to = b.value;
      if (b.target == Target::kNode) to = first(b.value % d.nodes.size());
      if (b.target == Target::kFileData) to = d.files.empty() ? 0 : first(d.nodes.size() + b.value % d.files.size());
      raw.branches[b.slot] = to;
    }
    raw.entry_count = n.entry_count.value_or(static_cast<std::uint32_t>(n.entries.size()));
    for (const EntryDesc& e : n.entries) {
      DatFileEntry entry;
      if (!d.files.empty()) {
        const std::size_t f = e.file % d.files.size();
        const FileDesc& file = d.files[f];
        entry.bit_flags = stored_flags(file);
        entry.id = file.id;
        entry.offset = first(d.nodes.size() + f);
        entry.size = static_cast<std::uint32_t>(data[d.nodes.size() + f].size());
        entry.timestamp = file.timestamp;
        entry.version = file.version;
      }
      entry.bit_flags ^= e.flags_xor;
      if (e.size) entry.size = *e.size;
      if (e.offset) entry.offset = *e.offset;
      raw.entries.push_back(entry);
    }
    data[i] = authoring::node_bytes(raw);
  }

  test_support::RawArchive image;
  DatHeader header = d.header;
  if (!d.raw_root) header.root_offset = d.nodes.empty() ? 0 : first(0);
  image.header(header);
  // Links follow the chain; the last block carries all that is left.
  std::vector<std::vector<std::uint32_t>> links(chains);
  for (std::size_t c = 0; c < chains; ++c) {
    for (std::size_t j = 0; j < at[c].size(); ++j) {
      links[c].push_back(j + 1 < at[c].size() ? static_cast<std::uint32_t>(at[c][j + 1]) : 0);
    }
  }
  const std::uint64_t length = std::max<std::uint64_t>(cursor, kHeaderOffset + kHeaderSize);
  for (const DamageDesc& g : d.damages) {
    if (chains == 0) break;
    const std::size_t c = g.chain % chains;
    if (at[c].empty()) continue;
    const std::size_t j = g.block % at[c].size();
    std::uint32_t& link = links[c][j];
    switch (g.kind) {
      case Damage::kLoop: link = static_cast<std::uint32_t>(at[c][g.other_block % at[c].size()]); break;
      case Damage::kShareTail: {
        const std::size_t o = g.other_chain % chains;
        if (!at[o].empty()) link = static_cast<std::uint32_t>(at[o][g.other_block % at[o].size()]);
        break;
      }
      case Damage::kPastEnd: link = static_cast<std::uint32_t>(length + g.value); break;
      case Damage::kEnd: link = 0; break;
    }
  }
  for (std::size_t c = 0; c < chains; ++c) {
    const std::span<const std::uint8_t> bytes(data[c]);
    for (std::size_t j = 0; j < at[c].size(); ++j) {
      const bool last = j + 1 == at[c].size();
      const std::size_t from = blocks ? j * payload : 0;
      const std::size_t len = last || !blocks ? bytes.size() - from : payload;
      image.block(at[c][j], links[c][j], bytes.subspan(from, len));
    }
  }
  image.pad_to(length);
  Bytes out = image.bytes();
  if (d.truncate_to && *d.truncate_to < out.size()) out.resize(*d.truncate_to);
  return out;
}

// --- What opening must give --------------------------------------------------

// The outcome of opening a well-formed description's image: the index
// (id to file number, the entry the walk inserts last winning) or a
// directory that is not a tree.
struct ExpectedIndex {
  bool not_a_tree = false;
  std::vector<std::pair<std::uint32_t, std::size_t>> files;  // sorted by id
};

// Nothing when the description is not well formed: damage, a cut image,
// raw offsets, replaced entry fields or counts, a block size without
// payload, or a file flagged compressed without being compressed.
// Otherwise the outcome the opener must reach: the walk of the tree as it
// reads it (branches 0 to entry_count unless branch 0 is empty, nodes
// reached twice or deeper than kMaxDirectoryDepth refused).
inline std::optional<ExpectedIndex> expected_index(const ArchiveDescription& d) {
  if (!d.damages.empty() || d.truncate_to || d.raw_root || d.header.block_size <= 4) return std::nullopt;
  for (const FileDesc& f : d.files) {
    if ((f.bit_flags & kEntryCompressed) != 0) return std::nullopt;
  }
  for (const NodeDesc& n : d.nodes) {
    if (n.entry_count || (!n.entries.empty() && d.files.empty())) return std::nullopt;
    for (const EntryDesc& e : n.entries) {
      if (e.size || e.offset || e.flags_xor != 0) return std::nullopt;
    }
    for (const BranchDesc& b : n.branches) {
      if (b.target != Target::kNode) return std::nullopt;
    }
  }
  ExpectedIndex out;
  std::vector<std::pair<std::uint32_t, std::size_t>> inserted;
  std::vector<bool> seen(d.nodes.size(), false);
  std::function<bool(std::size_t, int)> walk = [&](std::size_t i, int depth) {
    if (seen[i] || depth > kMaxDirectoryDepth) return false;
    seen[i] = true;
    const NodeDesc& n = d.nodes[i];
    for (const EntryDesc& e : n.entries) {
      const std::size_t f = e.file % d.files.size();
      inserted.emplace_back(d.files[f].id, f);
    }
    std::array<std::optional<std::size_t>, kNodeBranches> branch{};
    for (const BranchDesc& b : n.branches) branch[b.slot] = b.value % d.nodes.size();
    if (!branch[0]) return true;
    const std::size_t last = std::min<std::size_t>(n.entries.size(), kNodeBranches - 1);
    for (std::size_t s = 0; s <= last; ++s) {
      if (branch[s] && !walk(*branch[s], depth + 1)) return false;
    }
    return true;
  };
  if (!d.nodes.empty() && !walk(0, 1)) {
    out.not_a_tree = true;
    return out;
  }
  for (const auto& entry : inserted) {
    auto it = std::find_if(out.files.begin(), out.files.end(), [&](const auto& p) { return p.first == entry.first; });
    if (it != out.files.end()) {
      it->second = entry.second;
    } else {
      out.files.push_back(entry);
    }
  }
  std::sort(out.files.begin(), out.files.end());
  return out;
}

// --- Mutation ----------------------------------------------------------------

// Mutates `size` bytes at `data` in place, up to `max_size`; returns the
// new size (libFuzzer's LLVMFuzzerMutate, or a stand-in).
using ByteMutator = std::function<std::size_t(std::uint8_t* data, std::size_t size, std::size_t max_size)>;

namespace detail {

template <class Rng>
std::uint32_t pick(Rng& rng, std::uint32_t n) {
  return n == 0 ? 0 : static_cast<std::uint32_t>(rng() % n);
}

template <class Rng>
std::uint32_t interesting_u32(Rng& rng) {
  static constexpr std::uint32_t kValues[] = {0,     1,    4,          5,           61,          62,         0x140,
                                              0x190, 1716, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFCu, 0xFFFFFFFFu};
  if (rng() % 2 == 0) return kValues[pick(rng, std::size(kValues))];
  return static_cast<std::uint32_t>(rng());
}

template <class Rng>
std::uint32_t block_size(Rng& rng) {
  static constexpr std::uint32_t kSizes[] = {0, 3, 4, 5, 6, 8, 16, 64, 256, 1024, 4096, 8192};
  if (rng() % 4 == 0) return pick(rng, kMaxBlockSize + 1);
  return kSizes[pick(rng, std::size(kSizes))];
}

template <class Rng>
std::uint32_t file_id(Rng& rng, const ArchiveDescription& d) {
  if (!d.files.empty() && rng() % 3 == 0) return d.files[pick(rng, d.files.size())].id;  // a duplicate
  static constexpr std::uint32_t kKinds[] = {0x01000000, 0x02000000, 0x12000000, 0x13000000, 0xA9B4FFFF};
  return kKinds[pick(rng, std::size(kKinds))] + pick(rng, 64);
}

template <class Rng>
FileDesc new_file(Rng& rng, const ArchiveDescription& d) {
  FileDesc f;
  f.id = file_id(rng, d);
  f.compress = rng() % 2 == 0;
  f.data.resize(pick(rng, 3) == 0 ? 0 : pick(rng, 600));
  const std::uint8_t fill = static_cast<std::uint8_t>(rng());
  for (std::size_t i = 0; i < f.data.size(); ++i) {
    // Runs and repeats, so that compression has matches to find.
    f.data[i] = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(fill + i % 7);
  }
  return f;
}

// Files [lo, hi) as a subtree of nodes holding at most `cap` entries, in
// the writer's shape: separators in the node, the rest shared among the
// children. Returns the subtree's node number.
inline std::size_t build_tree(ArchiveDescription& d, std::size_t lo, std::size_t hi, std::size_t cap) {
  const std::size_t self = d.nodes.size();
  d.nodes.emplace_back();
  const std::size_t n = hi - lo;
  if (n <= cap || d.nodes.size() >= kMaxNodes) {
    for (std::size_t i = lo; i < hi && i < lo + kNodeMaxEntries; ++i) {
      d.nodes[self].entries.push_back(EntryDesc{static_cast<std::uint16_t>(i), {}, {}, 0});
    }
    return self;
  }
  const std::size_t rest = n - cap;
  const std::size_t share = (rest + cap) / (cap + 1);
  std::size_t at = lo;
  for (std::size_t slot = 0; slot <= cap && at < hi; ++slot) {
    const std::size_t take = std::min(share, hi - at);
    if (take > 0) {
      const std::size_t child = build_tree(d, at, at + take, cap);
      d.nodes[self].branches.push_back(
          BranchDesc{static_cast<std::uint8_t>(slot), Target::kNode, static_cast<std::uint32_t>(child)});
      at += take;
    }
    if (slot < cap && at < hi) {
      d.nodes[self].entries.push_back(EntryDesc{static_cast<std::uint16_t>(at), {}, {}, 0});
      ++at;
    }
  }
  return self;
}

}  // namespace detail

// A fresh well-formed description: a few files in a small tree.
template <class Rng>
ArchiveDescription random_description(Rng& rng) {
  ArchiveDescription d;
  d.header.magic = static_cast<std::uint32_t>(rng());
  d.header.block_size = detail::pick(rng, 2) == 0 ? 1024 : detail::block_size(rng);
  if (d.header.block_size <= 4) d.header.block_size = 64;
  d.layout = static_cast<Layout>(detail::pick(rng, kLayouts));
  const std::size_t files = detail::pick(rng, 12);
  for (std::size_t i = 0; i < files; ++i) d.files.push_back(detail::new_file(rng, d));
  detail::build_tree(d, 0, files, 1 + detail::pick(rng, 4));
  return d;
}

// One to three changes to `d`, each keeping it encodable; file contents are
// changed by `bytes`, at most `max_file` bytes long.
template <class Rng>
void mutate(ArchiveDescription& d, Rng& rng, const ByteMutator& bytes, std::size_t max_file) {
  using detail::pick;
  max_file = std::min(max_file, kMaxFileBytes);
  const std::uint32_t moves = 1 + pick(rng, 3);
  for (std::uint32_t m = 0; m < moves; ++m) {
    NodeDesc* node = d.nodes.empty() ? nullptr : &d.nodes[pick(rng, d.nodes.size())];
    FileDesc* file = d.files.empty() ? nullptr : &d.files[pick(rng, d.files.size())];
    switch (pick(rng, 20)) {
      case 0: {  // a header field other than the block size and root
        std::array<std::uint32_t*, 14> fields = {
            &d.header.magic,        &d.header.file_size,    &d.header.dataset,       &d.header.subset,
            &d.header.free_head,    &d.header.free_tail,    &d.header.free_count,    &d.header.new_lru,
            &d.header.old_lru,      &d.header.use_lru,      &d.header.master_map_id, &d.header.engine_version,
            &d.header.game_version, &d.header.version_minor};
        *fields[pick(rng, fields.size())] = detail::interesting_u32(rng);
        break;
      }
      case 1: d.header.block_size = detail::block_size(rng); break;
      case 2: d.layout = static_cast<Layout>(pick(rng, kLayouts)); break;
      case 3:  // a new file, often entered in a node
        if (d.files.size() < kMaxFiles) {
          d.files.push_back(detail::new_file(rng, d));
          if (node != nullptr && node->entries.size() < kNodeMaxEntries && rng() % 4 != 0) {
            node->entries.push_back(EntryDesc{static_cast<std::uint16_t>(d.files.size() - 1), {}, {}, 0});
          }
        }
        break;
      case 4:
        if (file != nullptr) d.files.erase(d.files.begin() + (file - d.files.data()));
        break;
      case 5:
      case 6:  // the contents, mutated as bytes
        if (file != nullptr) {
          Bytes buffer = file->data;
          buffer.resize(max_file);
          const std::size_t n = bytes(buffer.data(), file->data.size(), max_file);
          buffer.resize(std::min(n, max_file));
          file->data = std::move(buffer);
        }
        break;
      case 7:
        if (file != nullptr) file->compress = !file->compress;
        break;
      case 8:  // id, flags, timestamp or version
        if (file != nullptr) {
          switch (pick(rng, 3)) {
            case 0: file->id = detail::file_id(rng, d); break;
            case 1: file->bit_flags = detail::interesting_u32(rng) & ~kEntryCompressed; break;
            default: file->timestamp = static_cast<std::uint32_t>(rng()); break;
          }
        }
        break;
      case 9:  // a new node, linked from another
        if (d.nodes.size() < kMaxNodes) {
          d.nodes.emplace_back();
          if (d.nodes.size() > 1 && rng() % 4 != 0) {
            NodeDesc& parent = d.nodes[pick(rng, d.nodes.size() - 1)];
            if (parent.branches.size() < kMaxBranches) {
              const auto slot =
                  static_cast<std::uint8_t>(pick(rng, std::min<std::size_t>(parent.entries.size() + 1, kNodeBranches)));
              parent.branches.push_back(
                  BranchDesc{slot, Target::kNode, static_cast<std::uint32_t>(d.nodes.size() - 1)});
            }
          }
        }
        break;
      case 10:
        if (!d.nodes.empty()) d.nodes.pop_back();
        break;
      case 11:  // an entry added or removed
        if (node != nullptr) {
          if (!node->entries.empty() && rng() % 2 == 0) {
            node->entries.erase(node->entries.begin() + pick(rng, node->entries.size()));
          } else if (node->entries.size() < kNodeMaxEntries) {
            node->entries.push_back(
                EntryDesc{static_cast<std::uint16_t>(pick(rng, std::max<std::size_t>(d.files.size(), 1))), {}, {}, 0});
          }
        }
        break;
      case 12:
      case 13:  // a branch to a node (a tree, a loop or a shared child)
        if (node != nullptr && node->branches.size() < kMaxBranches) {
          BranchDesc b;
          b.slot = static_cast<std::uint8_t>(
              rng() % 4 == 0 ? pick(rng, kNodeBranches)
                             : pick(rng, std::min<std::size_t>(node->entries.size() + 1, kNodeBranches)));
          b.target = rng() % 6 == 0 ? static_cast<Target>(1 + pick(rng, 2)) : Target::kNode;
          b.value = b.target == Target::kRaw ? detail::interesting_u32(rng) : pick(rng, 64);
          node->branches.push_back(b);
        }
        break;
      case 14:
        if (node != nullptr && !node->branches.empty())
          node->branches.erase(node->branches.begin() + pick(rng, node->branches.size()));
        break;
      case 15:  // a stored entry count that disagrees
        if (node != nullptr) {
          if (node->entry_count) {
            node->entry_count.reset();
          } else {
            static constexpr std::uint32_t kCounts[] = {0, 1, 60, 61, 62, 0xFFFFFFFF};
            node->entry_count = rng() % 2 == 0 ? kCounts[pick(rng, std::size(kCounts))]
                                               : static_cast<std::uint32_t>(node->entries.size() + pick(rng, 3));
          }
        }
        break;
      case 16:  // an entry's size, offset or flags replaced
        if (node != nullptr && !node->entries.empty()) {
          EntryDesc& e = node->entries[pick(rng, node->entries.size())];
          switch (pick(rng, 4)) {
            case 0: e.size = detail::interesting_u32(rng); break;
            case 1: e.offset = detail::interesting_u32(rng); break;
            case 2: e.flags_xor ^= kEntryCompressed; break;
            default: e = EntryDesc{e.file, {}, {}, 0}; break;
          }
        }
        break;
      case 17:  // damage to a link
        if (!d.damages.empty() && rng() % 3 == 0) {
          d.damages.erase(d.damages.begin() + pick(rng, d.damages.size()));
        } else if (d.damages.size() < kMaxDamages) {
          DamageDesc g;
          g.kind = static_cast<Damage>(pick(rng, kDamages));
          g.chain = static_cast<std::uint16_t>(rng());
          g.block = static_cast<std::uint16_t>(rng());
          g.other_chain = static_cast<std::uint16_t>(rng());
          g.other_block = static_cast<std::uint16_t>(rng());
          g.value = rng() % 2 == 0 ? pick(rng, 4096) : detail::interesting_u32(rng);
          d.damages.push_back(g);
        }
        break;
      case 18:  // a cut image
        if (d.truncate_to) {
          d.truncate_to.reset();
        } else {
          const Bytes image = render(d);
          d.truncate_to = image.empty() ? 0 : pick(rng, static_cast<std::uint32_t>(image.size()));
        }
        break;
      default:  // a raw root offset
        d.raw_root = !d.raw_root;
        if (d.raw_root) d.header.root_offset = detail::interesting_u32(rng);
        break;
    }
  }
}

// A child of two descriptions: `a` with some of `b`'s files and nodes.
template <class Rng>
ArchiveDescription cross_over(const ArchiveDescription& a, const ArchiveDescription& b, Rng& rng) {
  ArchiveDescription child = a;
  for (const FileDesc& f : b.files) {
    if (child.files.size() < kMaxFiles && rng() % 2 == 0) child.files.push_back(f);
  }
  for (const NodeDesc& n : b.nodes) {
    if (child.nodes.size() < kMaxNodes && rng() % 2 == 0) child.nodes.push_back(n);
  }
  if (rng() % 2 == 0) child.header = b.header;
  if (rng() % 2 == 0) child.damages = b.damages;
  return child;
}

}  // namespace quillmoor::test_support::archive_description
