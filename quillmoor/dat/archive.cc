#include "quillmoor/dat/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "quillmoor/common/file_io.h"
#include "quillmoor/common/little_endian.h"
#include "quillmoor/common/run_in_parallel.h"
#include "quillmoor/dat/decompress.h"
#include "quillmoor/dat/directory_node.h"

namespace quillmoor::dat {

namespace {

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// The header record. Bytes missing from `reader` are the end-of-data error,
// or `read_failure` when the read that fetched them failed.
BinResult<DatHeader> read_header(BinReader& reader, const std::optional<common::IoError>& read_failure) {
  Record rec(reader, "DatHeader");
  auto missing = [&](BinError eof) { return read_failure ? BinError::io(*read_failure) : std::move(eof); };
  auto u32 = [&](const char* name) {
    return rec.field(name, [&]() -> BinResult<std::uint32_t> {
      auto v = reader.read_u32();
      if (!v.ok()) return common::Err{missing(std::move(v).error())};
      return v;
    });
  };
  DatHeader h;
  QM_ASSIGN_OR_RETURN(h.magic, u32("magic"));
  QM_ASSIGN_OR_RETURN(h.block_size, u32("block_size"));
  QM_ASSIGN_OR_RETURN(h.file_size, u32("file_size"));
  QM_ASSIGN_OR_RETURN(h.dataset, u32("dataset"));
  QM_ASSIGN_OR_RETURN(h.subset, u32("subset"));
  QM_ASSIGN_OR_RETURN(h.free_head, u32("free_head"));
  QM_ASSIGN_OR_RETURN(h.free_tail, u32("free_tail"));
  QM_ASSIGN_OR_RETURN(h.free_count, u32("free_count"));
  QM_ASSIGN_OR_RETURN(h.root_offset, u32("root_offset"));
  QM_ASSIGN_OR_RETURN(h.new_lru, u32("new_lru"));
  QM_ASSIGN_OR_RETURN(h.old_lru, u32("old_lru"));
  QM_ASSIGN_OR_RETURN(h.use_lru, u32("use_lru"));
  QM_ASSIGN_OR_RETURN(h.master_map_id, u32("master_map_id"));
  QM_ASSIGN_OR_RETURN(h.engine_version, u32("engine_version"));
  QM_ASSIGN_OR_RETURN(h.game_version, u32("game_version"));
  QM_ASSIGN_OR_RETURN(auto version, rec.field("version_string", [&]() -> BinResult<std::span<const std::uint8_t>> {
    auto v = reader.read_bytes(16);  // fewer than 16 bytes fail the whole field
    if (!v.ok()) return common::Err{missing(std::move(v).error())};
    return v;
  }));
  std::copy(version.begin(), version.end(), h.version_string.begin());
  QM_ASSIGN_OR_RETURN(h.version_minor, u32("version_minor"));
  return h;
}

// A file's stored bytes made its contents: decompressed when its entry is
// flagged.
std::vector<std::uint8_t> contents(const DatFileEntry& entry, std::vector<std::uint8_t> stored) {
  if ((entry.bit_flags & kEntryCompressed) != 0) return decompress_lrs(stored);
  return stored;
}

}  // namespace

BinResult<DatHeader> DatHeader::read(BinReader& reader) { return read_header(reader, std::nullopt); }

BinResult<DatFileEntry> DatFileEntry::read(BinReader& reader) {
  Record rec(reader, "DatFileEntry");
  DatFileEntry e;
  QM_ASSIGN_OR_RETURN(e.bit_flags, rec.u32("bit_flags"));
  QM_ASSIGN_OR_RETURN(e.id, rec.u32("id"));
  QM_ASSIGN_OR_RETURN(e.offset, rec.u32("offset"));
  QM_ASSIGN_OR_RETURN(e.size, rec.u32("size"));
  QM_ASSIGN_OR_RETURN(e.timestamp, rec.u32("timestamp"));
  QM_ASSIGN_OR_RETURN(e.version, rec.u32("version"));
  return e;
}

DatResult<DatDatabase> DatDatabase::open(const std::filesystem::path& path, unsigned threads) {
  const int raw_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (raw_fd < 0) return common::Err{DatError::path_error(path, common::IoError::from_errno(errno))};
  FileDescriptor fd(raw_fd);  // closes the file on every return below

  if (::lseek(fd.get(), static_cast<off_t>(kHeaderOffset), SEEK_SET) < 0) {
    return common::Err{DatError(common::IoError::from_errno(errno))};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) < 0) return common::Err{DatError(common::IoError::from_errno(errno))};
  const std::uint64_t file_length = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

  // One read of the header's bytes; a short file leaves fewer, and the
  // record then fails at its first missing field. A failing read (a
  // directory, say) becomes that field's error instead of end of data.
  std::array<std::uint8_t, kHeaderSize> bytes;
  const common::ReadSome got = common::pread_some(fd.get(), bytes, kHeaderOffset);
  BinReader reader(std::span<const std::uint8_t>(bytes.data(), got.got));
  auto header = read_header(reader, got.failure);
  if (!header.ok()) return common::Err{DatError(std::move(header).error())};

  // A block of 4 bytes or fewer carries no payload (or, in 32-bit
  // arithmetic, an enormous one): chains could loop forever or read
  // nonsense. Only an archive without a directory can be read safely with
  // such a header, since nothing is ever read through its blocks.
  if (header->block_size <= 4 && header->root_offset != 0) {
    return common::Err{
        DatError::corruption("block size " + std::to_string(header->block_size) + " leaves no room for data")};
  }

  DatDatabase db(std::move(fd), header.value(), file_length);
  QM_TRY(db.read_directory(threads));
  return db;
}

// A window of archive bytes held in memory, so that a chain whose blocks
// lie one after the other costs one read rather than two per block, and
// (with a neighbourhood) files stored close together come in with one
// read. It only ever serves bytes it read; whatever it cannot serve (the
// end of the file, a failing read, a piece larger than the window) the
// caller reads exactly as it would without a window, so the errors are the
// same.
class DatDatabase::BlockWindow {
 public:
  static constexpr std::size_t kLimit = std::size_t{128} << 10;

  // A refill that does not run on from the last one also takes up to
  // `neighbourhood` bytes before the piece asked for and at least as many
  // after it.
  BlockWindow(int fd, std::uint64_t file_length, WindowState& state, std::size_t neighbourhood = 0)
      : fd_(fd), file_length_(file_length), state_(state), neighbourhood_(neighbourhood) {}

  // `len` bytes at absolute offset `at`, or null. On a miss the window is
  // refilled from `at` with up to `want` bytes (at least `len`), more when
  // the reads run on from one window to the next.
  const std::uint8_t* get(std::uint64_t at, std::size_t len, std::size_t want) {
    WindowState& s = state_;
    if (at >= s.start && at - s.start <= s.filled && s.filled - (at - s.start) >= len) {
      return s.buffer.data() + (at - s.start);
    }
    if (len > kLimit || at >= file_length_) return nullptr;
    // Refills that follow on from each other (nodes written one after the
    // other, say) double in length, up to the limit.
    const bool runs_on = s.filled > 0 && at == s.start + s.filled;
    s.run = runs_on ? std::min(kLimit, std::max(s.run * 2, s.filled)) : 0;
    const std::size_t lead = runs_on ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(at, neighbourhood_));
    want = std::max({want, len, s.run, neighbourhood_});
    want = static_cast<std::size_t>(std::min<std::uint64_t>({want, kLimit, file_length_ - at}));
    const std::size_t total = lead + want;
    if (s.buffer.size() < total) s.buffer.resize(std::max(total, std::size_t{4096}));
    s.start = at - lead;
    // A failing read is not reported here: the exact read that follows
    // reports it.
    s.filled = common::pread_some(fd_, std::span(s.buffer.data(), total), s.start).got;
    return s.filled >= lead + len ? s.buffer.data() + lead : nullptr;
  }

 private:
  int fd_;
  std::uint64_t file_length_;
  WindowState& state_;
  std::size_t neighbourhood_;
};

DatResult<std::vector<std::uint8_t>> DatDatabase::read_file_data(std::uint32_t offset, std::uint32_t size) const {
  // One buffer per thread, reused by every call: a file read allocates
  // nothing but its result. The window itself starts empty each time.
  thread_local WindowState state;
  state.filled = 0;
  state.run = 0;
  BlockWindow window(fd_.get(), file_length_, state);
  return read_chain(offset, size, window);
}

DatResult<std::vector<std::uint8_t>> DatDatabase::read_chain(std::uint32_t offset, std::uint32_t size,
                                                             BlockWindow& window) const {
  if (size == 0) return std::vector<std::uint8_t>();
  // However the chain runs, it cannot supply more bytes than the archive
  // holds; refuse before allocating for a size no file could back.
  if (size > file_length_) return common::Err{DatError(common::IoError::unexpected_eof())};
  std::vector<std::uint8_t> out(size, 0);
  QM_TRY(read_chain_into(offset, size, window, out.data()));
  return out;
}

DatResult<common::Ok> DatDatabase::read_chain_into(std::uint32_t offset, std::uint32_t size, BlockWindow& window,
                                                   std::uint8_t* out) const {
  if (size == 0) return common::Ok{};
  if (size > file_length_) return common::Err{DatError(common::IoError::unexpected_eof())};
  if (header_.block_size <= 4) {
    return common::Err{
        DatError::corruption("block size " + std::to_string(header_.block_size) + " leaves no room for data")};
  }

  const std::uint32_t block_size = header_.block_size;
  const std::uint32_t payload = block_size - 4;
  std::uint32_t position = 0;
  std::uint32_t remaining = size;
  std::uint32_t block = offset;
  bool adjacent = true;  // every link so far named the block right after
  for (;;) {
    // While the chain runs on block after block, the window reads as much
    // of the rest as it would take in one go; once it jumps, one block
    // (link and payload) at a time.
    const std::uint64_t blocks_left = adjacent ? (std::uint64_t{remaining} + payload - 1) / payload : 1;
    const std::size_t span =
        static_cast<std::size_t>(std::min<std::uint64_t>(blocks_left * block_size, BlockWindow::kLimit));
    std::uint8_t link_bytes[4];
    if (const std::uint8_t* p = window.get(block, 4, span)) {
      std::memcpy(link_bytes, p, 4);
    } else {
      QM_TRY(common::pread_exact(fd_.get(), link_bytes, block));
    }
    const std::uint32_t link = common::load_le<std::uint32_t>(link_bytes);
    const std::uint32_t data_at = block + 4;  // 32-bit, as every offset
    // The last block: whatever remains follows its payload offset.
    const std::uint32_t chunk = link == 0 ? remaining : std::min(payload, remaining);
    if (const std::uint8_t* p = window.get(data_at, chunk, span)) {
      std::memcpy(out + position, p, chunk);
    } else {
      QM_TRY(common::pread_exact(fd_.get(), std::span(out + position, chunk), data_at));
    }
    if (link == 0) return common::Ok{};
    position += chunk;
    remaining -= chunk;
    if (remaining == 0) return common::Ok{};  // the link of this block is not followed
    if (std::uint64_t{link} != std::uint64_t{block} + block_size) adjacent = false;
    block = link;
  }
}

DatResult<std::vector<std::uint8_t>> DatDatabase::get_file(std::uint32_t id) const {
  const DatFileEntry* entry = find(id);
  if (entry == nullptr) return common::Err{DatError::not_found(id)};
  return read_entry(*entry);
}

DatResult<std::vector<std::uint8_t>> DatDatabase::read_entry(const DatFileEntry& entry) const {
  QM_ASSIGN_OR_RETURN(auto stored, read_file_data(entry.offset, entry.size));
  return contents(entry, std::move(stored));
}

DatResult<std::vector<std::uint8_t>> DatDatabase::Reader::get_file(std::uint32_t id) {
  const DatFileEntry* entry = db_->find(id);
  if (entry == nullptr) return common::Err{DatError::not_found(id)};
  return read_entry(*entry);
}

DatResult<std::vector<std::uint8_t>> DatDatabase::Reader::read_entry(const DatFileEntry& entry) {
  // Around a piece it has to read, a reader takes a block before it and at
  // least one after: files written one after the other often lie in
  // neighbouring blocks, and more bytes would cost more to copy than the
  // reads they save.
  BlockWindow window(db_->fd_.get(), db_->file_length_, state_, db_->header_.block_size);
  QM_ASSIGN_OR_RETURN(auto stored, db_->read_chain(entry.offset, entry.size, window));
  return contents(entry, std::move(stored));
}

const DatFileEntry* DatDatabase::find(std::uint32_t id) const { return index_.find(id); }

DatResult<common::Ok> DatDatabase::read_directory(unsigned threads) {
  if (threads > 1 && read_directory_in_parallel(threads)) {
    index_.index_appended(threads);
    return common::Ok{};
  }
  common::SeededIdSet seen;           // node offsets visited
  std::atomic<std::size_t> nodes{0};  // nodes read
  // One window for the whole walk: nodes written one after the other are
  // read in a few large pieces.
  WindowState state;
  BlockWindow window(fd_.get(), file_length_, state);
  Index::Appender values = index_.appender();
  QM_TRY(read_node(header_.root_offset, 1, seen, nodes, values, window));
  // Everything the tree holds becomes findable at once.
  index_.adopt(std::move(values));
  index_.index_appended();
  return common::Ok{};
}

bool DatDatabase::read_directory_in_parallel(unsigned threads) {
  if (header_.root_offset == 0) return false;
  // The root as the walk on one thread reads it.
  WindowState root_state;
  BlockWindow root_window(fd_.get(), file_length_, root_state);
  std::array<std::uint8_t, kNodeSize> node;
  if (!read_chain_into(header_.root_offset, static_cast<std::uint32_t>(kNodeSize), root_window, node.data()).ok()) {
    return false;
  }
  const DirectoryNode root(node);
  if (root.is_leaf() || !root.check_entry_count().ok()) return false;
  std::vector<std::uint32_t> branches;
  for (std::size_t b = 0; b <= root.last_branch(); ++b) {
    if (root.branch(b) != 0) branches.push_back(root.branch(b));
  }
  const std::size_t parts = std::min<std::size_t>(threads, branches.size());
  if (parts < 2) return false;

  // Each thread walks a run of the root's branches with a window, a set of
  // nodes seen and an appender of its own; the runs keep the branches'
  // order, and so do the appenders when they are adopted. The count of
  // nodes read is shared, so that together the walks never read more
  // nodes than the archive can hold (the root counts too).
  std::atomic<std::size_t> nodes{1};
  struct Part {
    explicit Part(const Index& index) : values(index.appender()) {}
    Index::Appender values;
    common::SeededIdSet seen;
    bool ok = false;
  };
  std::vector<Part> walks;
  walks.reserve(parts);
  for (std::size_t t = 0; t < parts; ++t) walks.emplace_back(index_);
  common::run_in_parallel(parts, [&](std::size_t t) {
    WindowState state;
    BlockWindow window(fd_.get(), file_length_, state);
    const std::size_t begin = t * branches.size() / parts;
    const std::size_t end = (t + 1) * branches.size() / parts;
    for (std::size_t b = begin; b < end; ++b) {
      if (!read_node(branches[b], 2, walks[t].seen, nodes, walks[t].values, window).ok()) return;
    }
    walks[t].ok = true;
  });

  // A tree: every walk ended well (so all the nodes fit in the archive),
  // and no node was reached by two of them or is the root.
  common::SeededIdSet all;
  all.insert(header_.root_offset);
  for (const Part& part : walks) {
    if (!part.ok) return false;
    bool shared = false;
    part.seen.for_each([&](std::uint32_t offset) { shared = shared || !all.insert(offset); });
    if (shared) return false;
  }

  Index::Appender values = index_.appender();
  for (std::size_t i = 0; i < root.stored_entries(); ++i) values.append(root.entry(i));
  index_.adopt(std::move(values));
  for (Part& part : walks) index_.adopt(std::move(part.values));
  return true;
}

DatResult<common::Ok> DatDatabase::read_node(std::uint32_t offset, int depth, common::SeededIdSet& seen,
                                             std::atomic<std::size_t>& nodes, Index::Appender& values,
                                             BlockWindow& window) {
  if (offset == 0) return common::Ok{};
  // The format assumes a tree: a node reached twice means the branches
  // loop (or share a child), and an absurd depth means damage. Either
  // would otherwise recurse without end.
  if (!seen.insert(offset)) {
    return common::Err{DatError::corruption("directory node at " + hex(offset) + " is reached twice")};
  }
  if (depth > kMaxDirectoryDepth) {
    return common::Err{DatError::corruption("directory is deeper than " + std::to_string(kMaxDirectoryDepth) +
                                            " levels at node " + hex(offset))};
  }

  // Read into the stack: a node costs no allocation.
  std::array<std::uint8_t, kNodeSize> node;
  QM_TRY(read_chain_into(offset, static_cast<std::uint32_t>(kNodeSize), window, node.data()));
  // The nodes of a real directory never share bytes, so the archive holds
  // at most one node per 1716 bytes. Nodes that overlap (offsets a byte
  // apart, or chains of small blocks that share their tails) would let a
  // small archive make the walk read and decode far more than its size.
  if (nodes.fetch_add(1, std::memory_order_relaxed) + 1 > file_length_ / kNodeSize) {
    return common::Err{
        DatError::corruption("directory has more nodes than the archive can hold at node " + hex(offset))};
  }
  const DirectoryNode decoded(node);

  // The entries that fit are decoded straight from the node. They are
  // stored in the order they come and indexed once the whole tree is read
  // (read_directory), with the same outcome as inserting each right away.
  const std::size_t stored = decoded.stored_entries();
  for (std::size_t i = 0; i < stored; ++i) values.append(decoded.entry(i));
  QM_TRY(decoded.check_entry_count());

  if (decoded.is_leaf()) return common::Ok{};  // whatever the other branches hold
  const std::size_t last = decoded.last_branch();
  for (std::size_t b = 0; b <= last; ++b) seen.prefetch(decoded.branch(b));
  for (std::size_t b = 0; b <= last; ++b) {
    const std::uint32_t child = decoded.branch(b);
    if (child == 0) continue;
    QM_TRY(read_node(child, depth + 1, seen, nodes, values, window));
  }
  return common::Ok{};
}

common::Result<FileStamp, common::IoError> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) < 0) return common::Err{common::IoError::from_errno(errno)};
  FileStamp stamp;
  stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  stamp.modified_s = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return stamp;
}

std::optional<std::string> change_since(const FileStamp& before, const std::filesystem::path& path) {
  const auto now = file_stamp(path);
  if (!now.ok()) return "it cannot be read now: " + now.error().message();
  if (now->size != before.size) {
    return "it had " + std::to_string(before.size) + " bytes, now " + std::to_string(now->size);
  }
  if (*now != before) return std::string("its modification time changed");
  return std::nullopt;
}

}  // namespace quillmoor::dat
