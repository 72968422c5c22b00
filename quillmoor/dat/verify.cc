#include "quillmoor/dat/verify.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "quillmoor/common/file_io.h"
#include "quillmoor/common/io_error.h"
#include "quillmoor/common/run_in_parallel.h"
#include "quillmoor/common/seeded_id_set.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/decompress.h"
#include "quillmoor/dat/gfx_obj.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/dat/payload_divider.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/dat/scene.h"
#include "quillmoor/dat/setup_model.h"

namespace quillmoor::dat {

namespace {

// The largest block size of an archive as archives are made; real ones use
// 256 and 1024. The readers take any size above 4.
constexpr std::uint32_t kUsualMaxBlockSize = 1u << 20;

// The files are checked in chunks: those whose chains start in one stretch
// of kChunkSpan bytes, read with one read of at most kChunkLimit bytes (the
// stretch and the tails of the chains that start near its end). Whatever a
// chain has outside its chunk comes through a window of at most
// kWindowLimit bytes. A thread holds one chunk and one window.
constexpr std::size_t kChunkSpan = std::size_t{1} << 18;
constexpr std::size_t kChunkLimit = 2 * kChunkSpan;
constexpr std::size_t kWindowFirst = std::size_t{4} << 10;
constexpr std::size_t kWindowLimit = std::size_t{256} << 10;

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// The chain on one line: every line of the headline and the causes in
// order, each once, joined by ": " (a reader's message repeats its base
// message in its causes).
std::string one_line(const common::ErrorChain& chain) {
  std::vector<std::string> parts;
  const auto add = [&](const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string part = text.substr(start, end - start);
      if (!part.empty() && std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
      start = end + 1;
    }
  };
  add(chain.headline());
  for (const auto& cause : chain.causes()) add(cause);
  std::string line;
  for (const auto& part : parts) line += (line.empty() ? "" : ": ") + part;
  return line;
}

// The archive's bytes as one thread reads them: the chunk it checks, read
// in one piece, and a window over whatever else it needs. Only bytes that
// were read are ever served; a read that comes back short (the file shrank)
// or fails is an error for the piece that needed the missing bytes.
class ArchiveBytes {
 public:
  // `before_read`, when set, is called before each read (verify's test hook).
  ArchiveBytes(int fd, std::uint64_t length, const std::function<void(std::uint64_t)>* before_read)
      : fd_(fd), length_(length), before_read_(before_read) {}

  // Reads `len` bytes at `at` (at most kChunkLimit, within the file's
  // length as opened) as the chunk; fewer come in when the file shrank.
  void load_chunk(std::uint64_t at, std::size_t len) {
    chunk_start_ = at;
    chunk_filled_ = 0;
    if (len == 0) return;
    if (chunk_.size() < len) chunk_.resize(len);
    if (before_read_ != nullptr) (*before_read_)(at);
    chunk_filled_ = common::pread_some(fd_, std::span(chunk_.data(), len), at).got;
  }

  // `len` bytes at `at` (at most kWindowLimit; the caller has checked that
  // they lie within the file's length as opened), or null with error().
  const std::uint8_t* get(std::uint64_t at, std::size_t len) {
    if (at >= chunk_start_ && at - chunk_start_ <= chunk_filled_ && chunk_filled_ - (at - chunk_start_) >= len) {
      return chunk_.data() + (at - chunk_start_);
    }
    if (at >= window_start_ && at - window_start_ <= window_filled_ && window_filled_ - (at - window_start_) >= len) {
      return window_.data() + (at - window_start_);
    }
    return refill(at, len);
  }

  // Copies `len` bytes at `at` to `out`, or, with `out` null, makes sure
  // that they can be read; false with error() when they cannot.
  bool take(std::uint64_t at, std::size_t len, std::uint8_t* out) {
    if (at >= chunk_start_ && at - chunk_start_ <= chunk_filled_ && chunk_filled_ - (at - chunk_start_) >= len) {
      if (out != nullptr && len > 0) std::memcpy(out, chunk_.data() + (at - chunk_start_), len);
      return true;
    }
    while (len > 0) {
      const std::size_t piece = std::min(len, kWindowLimit);
      const std::uint8_t* p = get(at, piece);
      if (p == nullptr) return false;
      if (out != nullptr) {
        std::memcpy(out, p, piece);
        out += piece;
      }
      at += piece;
      len -= piece;
    }
    return true;
  }

  // The `len` bytes at `at` when the chunk holds them all, else null.
  const std::uint8_t* in_chunk(std::uint64_t at, std::uint64_t len) const {
    if (at < chunk_start_ || at - chunk_start_ > chunk_filled_ || chunk_filled_ - (at - chunk_start_) < len) {
      return nullptr;
    }
    return chunk_.data() + (at - chunk_start_);
  }

  // Why the last get or take failed.
  const common::IoError& error() const { return error_; }

 private:
  // Refills that follow on from the window double in length up to the
  // limit (nodes or blocks written one after the other); a jump elsewhere
  // starts small again.
  const std::uint8_t* refill(std::uint64_t at, std::size_t len) {
    const bool runs_on = window_filled_ > 0 && at >= window_start_ && at - window_start_ <= window_filled_;
    window_run_ = runs_on ? std::min(kWindowLimit, std::max(window_run_ * 2, kWindowFirst)) : kWindowFirst;
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(len, window_run_), at < length_ ? length_ - at : len));
    if (window_.size() < want) window_.resize(std::max(want, kWindowFirst));
    if (before_read_ != nullptr) (*before_read_)(at);
    const common::ReadSome got = common::pread_some(fd_, std::span(window_.data(), want), at);
    window_start_ = at;
    window_filled_ = got.got;
    if (got.got >= len) return window_.data();
    error_ = got.failure ? *got.failure : common::IoError::unexpected_eof();
    return nullptr;
  }

  int fd_;
  std::uint64_t length_;
  const std::function<void(std::uint64_t)>* before_read_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t chunk_start_ = 0;
  std::size_t chunk_filled_ = 0;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;
  std::size_t window_filled_ = 0;
  std::size_t window_run_ = 0;
  common::IoError error_ = common::IoError::unexpected_eof();
};

// Exactly `size` bytes of the chain at `offset`, followed as the readers
// follow it (a link of 0 ends the chain and the rest is read on from that
// block), into `out` (grown to hold them) or, with `out` null, only
// checked for being there to read. The error says where the chain leaves
// the file or which block could not be read. `length` is the file's length
// as opened; the block size leaves a payload.
std::optional<std::string> read_chain(ArchiveBytes& bytes, std::uint64_t length, std::uint32_t block_size,
                                      const PayloadDivider& divider, std::uint32_t offset, std::uint32_t size,
                                      std::vector<std::uint8_t>* out) {
  if (size == 0) return std::nullopt;
  if (size > length) {
    return "stored size " + std::to_string(size) + " is larger than the archive (" + std::to_string(length) + " bytes)";
  }
  if (out != nullptr && out->size() < size) out->resize(size);
  std::uint8_t* const to = out != nullptr ? out->data() : nullptr;
  const std::uint32_t payload = block_size - 4;
  std::uint32_t position = 0;
  std::uint32_t remaining = size;
  std::uint32_t block = offset;
  const auto unreadable = [&](std::uint32_t at) {
    return "block " + hex(at) + " of the chain from " + hex(offset) + " could not be read: " + bytes.error().message();
  };
  for (;;) {
    // The usual layout first: while the blocks still needed lie one after
    // the other in the chunk, their links are read without waiting on each
    // other (the next block's place is known before its link is read). Any
    // other link, and anything outside the chunk, takes the loop below.
    const std::uint64_t blocks = divider.blocks(remaining);
    const std::uint64_t span = (blocks - 1) * block_size + 4 + (remaining - (blocks - 1) * payload);
    if (const std::uint8_t* run =
            std::uint64_t{block} + span <= (std::uint64_t{1} << 32) ? bytes.in_chunk(block, span) : nullptr) {
      std::uint64_t next = std::uint64_t{block} + block_size;
      for (;;) {
        const std::uint32_t link = load_u32(run);
        const std::uint32_t chunk = link == 0 ? remaining : std::min(payload, remaining);
        if (to != nullptr) std::memcpy(to + position, run + 4, chunk);
        if (link == 0) return std::nullopt;
        position += chunk;
        remaining -= chunk;
        if (remaining == 0) return std::nullopt;
        if (link != next) {
          block = link;
          break;
        }
        run += block_size;
        next += block_size;
      }
      continue;
    }
    if (std::uint64_t{block} + 4 > length) {
      return "block " + hex(block) + " of the chain from " + hex(offset) + " lies beyond the end of the file";
    }
    const std::uint8_t* link_bytes = bytes.get(block, 4);
    if (link_bytes == nullptr) return unreadable(block);
    const std::uint32_t link = load_u32(link_bytes);
    const std::uint32_t data_at = block + 4;  // 32-bit, as every offset
    const std::uint32_t chunk = link == 0 ? remaining : std::min(payload, remaining);
    if (std::uint64_t{data_at} + chunk > length) {
      return "block " + hex(block) + " of the chain from " + hex(offset) + " runs past the end of the file";
    }
    if (!bytes.take(data_at, chunk, to != nullptr ? to + position : nullptr)) return unreadable(block);
    if (link == 0) return std::nullopt;
    position += chunk;
    remaining -= chunk;
    if (remaining == 0) return std::nullopt;
    block = link;
  }
}

// The entries the walk finds, in the order found, in blocks of 64Ki that
// never move: over a million of them in a real cell archive, and growing a
// vector would copy them all again and again.
class EntryList {
 public:
  static constexpr std::size_t kBlockBits = 16;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

  void push_back(const DatFileEntry& entry) {
    if (size_ % kBlock == 0) blocks_.push_back(std::make_unique_for_overwrite<DatFileEntry[]>(kBlock));
    blocks_.back()[size_ % kBlock] = entry;
    ++size_;
  }
  const DatFileEntry& operator[](std::size_t i) const { return blocks_[i >> kBlockBits][i & (kBlock - 1)]; }
  std::size_t size() const { return size_; }
  // The position of `entry` when it is one of this list's.
  std::optional<std::size_t> position_of(const DatFileEntry* entry) const {
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const DatFileEntry* first = blocks_[b].get();
      const std::size_t held = std::min(kBlock, size_ - b * kBlock);
      if (std::less_equal<>()(first, entry) && std::less<>()(entry, first + held)) {
        return b * kBlock + static_cast<std::size_t>(entry - first);
      }
    }
    return std::nullopt;
  }

 private:
  std::vector<std::unique_ptr<DatFileEntry[]>> blocks_;
  std::size_t size_ = 0;
};

// Walks the tree from a node, as the reader indexes it, and checks what
// the reader takes on trust: ids in increasing order within each node and
// between a node and its branches, internal nodes with every branch, no
// node reached twice, the depth and the node count.
class DirectoryWalk {
 public:
  DirectoryWalk(ArchiveBytes& bytes, std::uint64_t length, const DatHeader& header)
      : bytes_(bytes), length_(length), header_(header), divider_(header.block_size - 4) {}

  // A branch of a node: the child's offset, depth and range of ids.
  struct Branch {
    std::uint32_t offset;
    int depth;
    std::int64_t low, high;
  };

  // Ids in the subtree lie strictly between `low` and `high`.
  void walk(const Branch& at) {
    std::array<std::uint8_t, kNodeSize> node;
    std::array<std::int64_t, kNodeMaxEntries> ids;
    std::size_t fitting = 0;
    if (!enter(at, node, ids, fitting)) return;
    for_each_branch(at, node, ids, fitting, [&](const Branch& child) { walk(child); });
  }

  // The node at `at` itself, without what lies below it: false when the
  // walk does not go below it (it was not read, or it is a leaf).
  bool enter(const Branch& at, std::array<std::uint8_t, kNodeSize>& node,
             std::array<std::int64_t, kNodeMaxEntries>& ids, std::size_t& fitting) {
    const std::uint32_t offset = at.offset;
    if (!seen_.insert(offset)) return problem(offset, "reached twice");
    if (at.depth > kMaxDirectoryDepth) {
      return problem(offset, "deeper than " + std::to_string(kMaxDirectoryDepth) + " levels");
    }
    if (seen_.size() > length_ / kNodeSize) return problem(offset, "more nodes than the archive can hold");
    if (auto error = read_chain(bytes_, length_, header_.block_size, divider_, offset,
                                static_cast<std::uint32_t>(kNodeSize), &node_)) {
      return problem(offset, *error);
    }
    std::copy_n(node_.begin(), kNodeSize, node.begin());  // node_ is read again below this node
    const std::uint32_t count = load_u32(node.data() + 4 * kNodeBranches);
    if (count > kNodeMaxEntries) {
      problem(offset,
              "holds " + std::to_string(count) + " entries, at most " + std::to_string(kNodeMaxEntries) + " fit");
    }
    fitting = std::min<std::size_t>(count, kNodeMaxEntries);
    for (std::size_t i = 0; i < fitting; ++i) {
      const std::uint8_t* e = node.data() + kNodeEntriesOffset + kEntrySize * i;
      const DatFileEntry entry{load_u32(e),      load_u32(e + 4),  load_u32(e + 8),
                               load_u32(e + 12), load_u32(e + 16), load_u32(e + 20)};
      const std::int64_t id = entry.id;
      if (i > 0 && id <= ids[i - 1]) {
        problem(offset, "entry " + std::to_string(i) + " (id " + hex(entry.id) + ") does not follow entry " +
                            std::to_string(i - 1) + " (id " + hex(static_cast<std::uint64_t>(ids[i - 1])) +
                            ") in increasing order");
      } else if (id <= at.low || id >= at.high) {
        problem(offset, "entry " + std::to_string(i) + " (id " + hex(entry.id) +
                            ") lies outside the range of ids its parent's branch gives it");
      }
      ids[i] = id;
      entries_.push_back(entry);
      portal_ = portal_ || entry.id == kRegionFileId;
    }
    return load_u32(node.data()) != 0;  // branch 0 of 0: a leaf
  }

  // Calls `visit` for each branch of an internal node that was entered, in
  // order; a missing branch is a problem in its place.
  template <class Visit>
  void for_each_branch(const Branch& at, const std::array<std::uint8_t, kNodeSize>& node,
                       const std::array<std::int64_t, kNodeMaxEntries>& ids, std::size_t fitting, const Visit& visit) {
    const std::size_t last = std::min<std::size_t>(fitting, kNodeBranches - 1);
    for (std::size_t b = 0; b <= last; ++b) {
      const std::uint32_t child = load_u32(node.data() + 4 * b);
      if (child == 0) {
        problem(at.offset, "internal node without branch " + std::to_string(b));
        continue;
      }
      visit(Branch{child, at.depth + 1, b == 0 ? at.low : ids[b - 1], b < fitting ? ids[b] : at.high});
    }
  }

  std::vector<VerifyProblem>& problems() { return problems_; }
  EntryList& entries() { return entries_; }
  const common::SeededIdSet& seen() const { return seen_; }
  // Whether an entry has the region file's id.
  bool portal() const { return portal_; }

 private:
  bool problem(std::uint32_t node, std::string detail) {
    problems_.push_back(VerifyProblem{std::nullopt, "directory node " + hex(node), std::move(detail)});
    return false;
  }

  ArchiveBytes& bytes_;
  std::uint64_t length_;
  const DatHeader& header_;
  PayloadDivider divider_;
  common::SeededIdSet seen_;
  std::vector<std::uint8_t> node_;
  std::vector<VerifyProblem> problems_;
  EntryList entries_;
  bool portal_ = false;
};

// The whole directory's entries, in the order walked: the root's, then
// those below each of its branches in turn.
struct Directory {
  std::vector<EntryList> parts;
  std::vector<VerifyProblem> problems;
  bool portal = false;

  // The place in the walk's order of an entry of one of the parts.
  std::size_t index_of(const DatFileEntry* entry) const {
    std::size_t base = 0;
    for (const EntryList& part : parts) {
      if (const auto at = part.position_of(entry)) return base + *at;
      base += part.size();
    }
    return base;
  }
};

// Walks the directory from the root. With several threads the root's
// branches are walked side by side, each with its own window, set of nodes
// seen and count of nodes; when the branches share no node and together
// hold no more nodes than the archive can, that walk is the walk on one
// thread cut in pieces, and its problems, put back in order, are the same.
// Otherwise the directory is walked again on one thread.
Directory walk_directory(int fd, std::uint64_t length, const DatHeader& header, std::size_t threads) {
  Directory out;
  if (header.root_offset == 0) return out;
  const DirectoryWalk::Branch root{header.root_offset, 1, -1, std::int64_t{1} << 32};
  const auto alone = [&] {
    Directory one;
    ArchiveBytes bytes(fd, length, nullptr);
    DirectoryWalk walk(bytes, length, header);
    walk.walk(root);
    one.problems = std::move(walk.problems());
    one.portal = walk.portal();
    one.parts.push_back(std::move(walk.entries()));
    return one;
  };
  if (threads < 2) return alone();

  ArchiveBytes root_bytes(fd, length, nullptr);
  DirectoryWalk top(root_bytes, length, header);
  std::array<std::uint8_t, kNodeSize> node;
  std::array<std::int64_t, kNodeMaxEntries> ids;
  std::size_t fitting = 0;
  if (!top.enter(root, node, ids, fitting)) return alone();
  // The root's branches in order; a missing one is a problem of the root's
  // in its place, before the problems of the branches that follow it.
  std::vector<DirectoryWalk::Branch> branches;
  std::vector<std::size_t> problems_before;  // of the root's, before each branch's
  top.for_each_branch(root, node, ids, fitting, [&](const DirectoryWalk::Branch& child) {
    branches.push_back(child);
    problems_before.push_back(top.problems().size());
  });
  struct Part {
    std::optional<DirectoryWalk> walk;
  };
  std::vector<Part> walks(branches.size());
  std::atomic<std::size_t> next{0};
  common::run_in_parallel(std::min(threads, branches.size()), [&](std::size_t) {
    ArchiveBytes bytes(fd, length, nullptr);
    for (std::size_t b = next.fetch_add(1); b < branches.size(); b = next.fetch_add(1)) {
      walks[b].walk.emplace(bytes, length, header);
      walks[b].walk->walk(branches[b]);
    }
  });

  common::SeededIdSet all;
  all.insert(root.offset);
  bool shared = false;
  std::size_t nodes = 1;
  for (const Part& part : walks) {
    part.walk->seen().for_each([&](std::uint32_t offset) { shared = shared || !all.insert(offset); });
    nodes += part.walk->seen().size();
  }
  if (shared || nodes > length / kNodeSize) return alone();

  std::vector<VerifyProblem>& root_problems = top.problems();
  std::size_t taken = 0;
  for (std::size_t b = 0; b < walks.size(); ++b) {
    for (; taken < problems_before[b]; ++taken) out.problems.push_back(std::move(root_problems[taken]));
    for (VerifyProblem& p : walks[b].walk->problems()) out.problems.push_back(std::move(p));
  }
  for (; taken < root_problems.size(); ++taken) out.problems.push_back(std::move(root_problems[taken]));
  out.portal = top.portal();
  out.parts.push_back(std::move(top.entries()));
  for (Part& part : walks) {
    out.portal = out.portal || part.walk->portal();
    out.parts.push_back(std::move(part.walk->entries()));
  }
  return out;
}

template <class T>
std::optional<common::ErrorChain> parse_error(std::span<const std::uint8_t> bytes) {
  if constexpr (std::is_same_v<T, CellLandblock> || std::is_same_v<T, LandblockInfo>) {
    auto record = T::unpack(bytes);
    if (!record.ok()) return record.error().to_chain();
  } else {
    BinReader reader(bytes);
    auto record = T::unpack(reader);
    if (!record.ok()) return record.error().to_chain();
  }
  return std::nullopt;
}

// The reader's name and error for a file of a known kind.
std::optional<std::pair<const char*, common::ErrorChain>> check_contents(VerifyKind kind,
                                                                         std::span<const std::uint8_t> bytes) {
  std::optional<common::ErrorChain> error;
  const char* name = "";
  switch (kind) {
    case VerifyKind::kRegion:
      name = "Region";
      error = parse_error<Region>(bytes);
      break;
    case VerifyKind::kScene:
      name = "Scene";
      error = parse_error<Scene>(bytes);
      break;
    case VerifyKind::kSetupModel:
      name = "SetupModel";
      error = parse_error<SetupModel>(bytes);
      break;
    case VerifyKind::kGfxObj:
      name = "GfxObj";
      error = parse_error<GfxObj>(bytes);
      break;
    case VerifyKind::kTerrain:
      name = "CellLandblock";
      error = parse_error<CellLandblock>(bytes);
      break;
    case VerifyKind::kInfo:
      name = "LandblockInfo";
      error = parse_error<LandblockInfo>(bytes);
      break;
    case VerifyKind::kOther: break;
  }
  if (!error) return std::nullopt;
  return std::make_pair(name, std::move(*error));
}

// A problem of a file of the directory.
struct FileProblem {
  const DatFileEntry* entry;
  VerifyProblem problem;
};

// What one thread needs to check files, and what it found.
struct FileChecker {
  FileChecker(int fd, std::uint64_t length, const std::function<void(std::uint64_t)>* before_read)
      : bytes(fd, length, before_read) {}

  ArchiveBytes bytes;
  std::vector<std::uint8_t> stored;
  std::vector<FileProblem> problems;
  std::array<std::uint64_t, kVerifyKinds> files{};  // checked, by kind
};

// One file: its chain, its decoding, its contents.
void check_file(FileChecker& checker, std::uint64_t length, std::uint32_t block_size, const PayloadDivider& divider,
                const DatFileEntry& entry, VerifyKind kind) {
  const auto add = [&](std::string what, std::string detail) {
    checker.problems.push_back(FileProblem{&entry, VerifyProblem{entry.id, std::move(what), std::move(detail)}});
  };
  const bool compressed = (entry.bit_flags & kEntryCompressed) != 0;
  // A file that is neither parsed nor decoded is only checked for being
  // there to read.
  const bool keep = compressed || kind != VerifyKind::kOther;
  if (auto error = read_chain(checker.bytes, length, block_size, divider, entry.offset, entry.size,
                              keep ? &checker.stored : nullptr)) {
    return add("block chain", std::move(*error));
  }
  if (!keep) return;
  const std::span<const std::uint8_t> stored(checker.stored.data(), entry.size);
  std::span<const std::uint8_t> bytes = stored;
  std::vector<std::uint8_t> decoded;
  if (compressed) {
    if (stored.size() < 4) {
      return add("decompression", std::to_string(stored.size()) + " stored bytes hold no decompressed size");
    }
    const std::uint32_t declared = load_u32(stored.data());
    // A file that is not parsed needs only the size it decodes to.
    if (kind != VerifyKind::kOther) decoded = decompress_lrs(stored);
    const std::size_t size = kind != VerifyKind::kOther ? decoded.size() : decompressed_size_lrs(stored);
    if (size != declared) {
      return add("decompression",
                 "decodes to " + std::to_string(size) + " bytes, " + std::to_string(declared) + " declared");
    }
    bytes = decoded;
  }
  if (auto failure = check_contents(kind, bytes)) add(failure->first, one_line(failure->second));
}

// The files whose first block lies in one stretch of kChunkSpan bytes of
// the archive, checked with one read: from the first of those blocks as far
// as the chains would reach if their blocks lay one after the other (the
// archive's usual layout), within kChunkLimit.
struct Chunk {
  std::size_t begin = 0, end = 0;  // positions in the chunk order
  std::uint64_t start = 0;         // what is read: start..start + length
  std::uint64_t reach = 0;
  std::size_t length = 0;
};

// The files grouped by chunk, the chunks in the order of the archive.
struct ChunkPlan {
  std::vector<Chunk> chunks;
  std::vector<const DatFileEntry*> files;
};

// One counting pass and one placing pass over the files, however many
// there are; with several threads, each takes a run of the directory's
// parts (runs of about equal numbers of files) and counts and places them,
// after the files of the runs before it in each chunk.
ChunkPlan plan_chunks(const Directory& directory, std::uint64_t length, std::uint32_t block_size, std::size_t threads) {
  const PayloadDivider divider(block_size - 4);
  const std::size_t stretches = static_cast<std::size_t>(length / kChunkSpan) + 1;
  const auto stretch = [&](const DatFileEntry& e) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(e.offset, length) / kChunkSpan);
  };
  std::size_t count = 0;
  for (const EntryList& entries : directory.parts) count += entries.size();
  // The runs of parts: run t ends where the files before reach (t + 1) / runs of them.
  const std::size_t runs = std::max<std::size_t>(1, std::min(threads, directory.parts.size()));
  std::vector<std::size_t> run_end(runs, directory.parts.size());
  for (std::size_t p = 0, before = 0, t = 0; p < directory.parts.size() && t + 1 < runs; ++p) {
    before += directory.parts[p].size();
    while (t + 1 < runs && before * runs >= count * (t + 1)) run_end[t++] = p + 1;
  }
  const auto for_each_file_of_run = [&](std::size_t t, const auto& visit) {
    for (std::size_t p = t == 0 ? 0 : run_end[t - 1]; p < run_end[t]; ++p) {
      const EntryList& entries = directory.parts[p];
      for (std::size_t i = 0; i < entries.size(); ++i) visit(entries[i]);
    }
  };

  // Each run's chunks: how many files, the first block and how far the
  // chains reach.
  std::vector<std::vector<Chunk>> tallies(runs);
  common::run_in_parallel(runs, [&](std::size_t t) {
    std::vector<Chunk>& tally = tallies[t];
    tally.resize(stretches);
    for (Chunk& c : tally) c.start = ~std::uint64_t{0};
    for_each_file_of_run(t, [&](const DatFileEntry& e) {
      Chunk& c = tally[stretch(e)];
      ++c.end;
      c.start = std::min<std::uint64_t>(c.start, e.offset);
      if (e.size == 0 || e.size > length) return;  // nothing to read
      c.reach = std::max(c.reach, e.offset + divider.blocks(e.size) * block_size);
    });
  });
  ChunkPlan plan;
  std::size_t at = 0;
  for (std::size_t k = 0; k < stretches; ++k) {
    Chunk c;
    c.start = ~std::uint64_t{0};
    c.begin = at;
    for (std::vector<Chunk>& tally : tallies) {
      c.start = std::min(c.start, tally[k].start);
      c.reach = std::max(c.reach, tally[k].reach);
      const std::size_t files = tally[k].end;
      tally[k].begin = at;  // where this run's files of the chunk go
      at += files;
    }
    c.end = at;
    if (c.end == c.begin) continue;
    const std::uint64_t end = std::min({c.reach, c.start + kChunkLimit, length});
    c.length = end > c.start ? static_cast<std::size_t>(end - c.start) : 0;
    plan.chunks.push_back(c);
  }
  plan.files.resize(count);
  common::run_in_parallel(runs, [&](std::size_t t) {
    std::vector<Chunk>& tally = tallies[t];
    for_each_file_of_run(t, [&](const DatFileEntry& e) { plan.files[tally[stretch(e)].begin++] = &e; });
  });
  return plan;
}

}  // namespace

VerifyKind verify_kind(std::uint32_t id, bool portal_archive) {
  if (portal_archive) {
    if (id == kRegionFileId) return VerifyKind::kRegion;
    switch (id >> 24) {
      case 0x01: return VerifyKind::kGfxObj;
      case 0x02: return VerifyKind::kSetupModel;
      case 0x12: return VerifyKind::kScene;
      default: return VerifyKind::kOther;
    }
  }
  switch (id & 0xFFFF) {
    case 0xFFFF: return VerifyKind::kTerrain;
    case 0xFFFE: return VerifyKind::kInfo;
    default: return VerifyKind::kOther;
  }
}

const char* verify_kind_name(VerifyKind kind) {
  switch (kind) {
    case VerifyKind::kRegion: return "region";
    case VerifyKind::kScene: return "scene";
    case VerifyKind::kSetupModel: return "setup";
    case VerifyKind::kGfxObj: return "gfx";
    case VerifyKind::kTerrain: return "terrain";
    case VerifyKind::kInfo: return "info";
    case VerifyKind::kOther: return "other";
  }
  return "?";
}

std::uint64_t VerifyReport::file_count() const {
  std::uint64_t n = 0;
  for (const std::uint64_t k : files) n += k;
  return n;
}

std::string problem_line(const VerifyProblem& problem) {
  std::string line;
  if (problem.file_id) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08X ", *problem.file_id);
    line = id;
  } else {
    line = "archive ";
  }
  return line + problem.what + ": " + problem.detail;
}

unsigned available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

VerifyReport verify_archive(const std::filesystem::path& path, const VerifyOptions& options) {
  VerifyReport report;
  const auto refuse = [&](std::string why) {
    report.not_an_archive = std::move(why);
    return report;
  };
  const int raw_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw_fd < 0) return refuse("cannot open it: " + common::IoError::from_errno(errno).message());
  const FileDescriptor fd(raw_fd);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refuse("cannot read it: " + common::IoError::from_errno(errno).message());
  if (!S_ISREG(st.st_mode)) return refuse("not a regular file");
  const auto length = static_cast<std::uint64_t>(st.st_size);
  if (length < kHeaderOffset + kHeaderSize) {
    return refuse("the file has " + std::to_string(length) + " bytes, too few for the header at " + hex(kHeaderOffset));
  }
  std::array<std::uint8_t, kHeaderSize> header_bytes;
  if (auto read = common::pread_exact(fd.get(), header_bytes, kHeaderOffset); !read.ok()) {
    return refuse("cannot read it: " + read.error().message());
  }
  BinReader reader(header_bytes);
  const DatHeader header = DatHeader::read(reader).value();  // 80 bytes are there

  // The container.
  if (header.file_size != length) {
    report.problems.push_back(VerifyProblem{
        std::nullopt, "header",
        "file_size says " + std::to_string(header.file_size) + " bytes, the file has " + std::to_string(length)});
  }
  // A block of 4 bytes or fewer carries nothing: the readers open such an
  // archive only when it has no directory, and then read nothing through
  // its blocks.
  const bool blocks_carry_data = header.block_size > 4;
  if (!blocks_carry_data && header.root_offset != 0) {
    report.problems.push_back(VerifyProblem{
        std::nullopt, "header", "block size " + std::to_string(header.block_size) + " leaves no room for data"});
  } else if (!blocks_carry_data) {
    report.warnings.push_back("block size " + std::to_string(header.block_size) +
                              " leaves no room for data; the archive has no directory, so nothing is read through "
                              "its blocks");
  } else if (header.block_size > kUsualMaxBlockSize) {
    report.warnings.push_back("block size " + std::to_string(header.block_size) + " is outside the usual 5.." +
                              std::to_string(kUsualMaxBlockSize));
  }
  const unsigned wanted = options.threads != 0 ? options.threads : available_cores();
  Directory directory;
  if (blocks_carry_data) directory = walk_directory(fd.get(), length, header, wanted);
  std::move(directory.problems.begin(), directory.problems.end(), std::back_inserter(report.problems));
  report.portal = directory.portal;

  // Every file, in chunks shared out among the threads as they come free.
  const ChunkPlan plan = plan_chunks(directory, length, header.block_size, wanted);
  const PayloadDivider divider(header.block_size - 4);
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(wanted, plan.chunks.size()));
  const std::function<void(std::uint64_t)>* hook = options.before_read ? &options.before_read : nullptr;
  std::vector<FileChecker> checkers;
  checkers.reserve(threads);
  for (std::size_t t = 0; t < threads; ++t) checkers.emplace_back(fd.get(), length, hook);
  std::atomic<std::size_t> next{0};
  common::run_in_parallel(threads, [&](std::size_t t) {
    FileChecker& checker = checkers[t];
    for (std::size_t c = next.fetch_add(1); c < plan.chunks.size(); c = next.fetch_add(1)) {
      const Chunk& chunk = plan.chunks[c];
      checker.bytes.load_chunk(chunk.start, chunk.length);
      for (std::size_t k = chunk.begin; k < chunk.end; ++k) {
        const DatFileEntry& entry = *plan.files[k];
        const VerifyKind kind = verify_kind(entry.id, report.portal);
        ++checker.files[static_cast<std::size_t>(kind)];
        check_file(checker, length, header.block_size, divider, entry, kind);
      }
    }
  });

  // The files' problems by id, files of one id in the walk's order.
  std::vector<std::pair<std::size_t, VerifyProblem>> found;
  for (FileChecker& checker : checkers) {
    for (FileProblem& f : checker.problems) found.emplace_back(directory.index_of(f.entry), std::move(f.problem));
    for (std::size_t k = 0; k < kVerifyKinds; ++k) report.files[k] += checker.files[k];
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const std::uint32_t x = *a.second.file_id, y = *b.second.file_id;
    return x != y ? x < y : a.first < b.first;
  });
  for (auto& f : found) report.problems.push_back(std::move(f.second));

  struct stat after {};
  if (::fstat(fd.get(), &after) == 0 && static_cast<std::uint64_t>(after.st_size) != length) {
    report.warnings.push_back("the file's length changed while it was checked: " + std::to_string(length) +
                              " bytes when opened, " + std::to_string(after.st_size) + " at the end");
  }
  return report;
}

}  // namespace quillmoor::dat
