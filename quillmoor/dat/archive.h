// The archive container: a header at 0x140, data stored in chains of
// fixed-size blocks, and a tree of directory nodes that indexes every file
// by its 32-bit id.
//
// Opening an archive reads the header and walks the whole directory tree
// once into an in-memory index; afterwards `get_file` serves a file's bytes
// by id with positioned reads only, so lookups never move a shared cursor
// and need no mutable access to the handle.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmoor/common/seeded_id_map.h"
#include "quillmoor/common/seeded_id_set.h"
#include "quillmoor/dat/bin_reader.h"
#include "quillmoor/dat/error.h"

namespace quillmoor::dat {

inline constexpr std::uint64_t kHeaderOffset = 0x140;
inline constexpr std::size_t kHeaderSize = 80;

// Directory node layout: 62 branches, a count, room for 61 entries.
inline constexpr std::size_t kNodeBranches = 62;
inline constexpr std::size_t kNodeMaxEntries = 61;
inline constexpr std::size_t kEntrySize = 24;
inline constexpr std::size_t kNodeEntriesOffset = kNodeBranches * 4 + 4;                     // 252
inline constexpr std::size_t kNodeSize = kNodeEntriesOffset + kNodeMaxEntries * kEntrySize;  // 1716

// A real tree of 62-way nodes is a handful of levels deep; anything deeper
// than this is a damaged directory rather than a big one.
inline constexpr int kMaxDirectoryDepth = 64;

// Bit 0 of an entry's flags: the stored bytes are compressed.
inline constexpr std::uint32_t kEntryCompressed = 1;

// The 80-byte archive header. Only `block_size` and `root_offset` are
// used; the rest is kept as read and never validated.
struct DatHeader {
  std::uint32_t magic = 0;
  std::uint32_t block_size = 0;
  std::uint32_t file_size = 0;
  std::uint32_t dataset = 0;
  std::uint32_t subset = 0;
  std::uint32_t free_head = 0;
  std::uint32_t free_tail = 0;
  std::uint32_t free_count = 0;
  std::uint32_t root_offset = 0;  // first directory node; 0 = no directory
  std::uint32_t new_lru = 0;
  std::uint32_t old_lru = 0;
  std::uint32_t use_lru = 0;
  std::uint32_t master_map_id = 0;
  std::uint32_t engine_version = 0;
  std::uint32_t game_version = 0;
  std::array<std::uint8_t, 16> version_string{};  // raw bytes, not decoded
  std::uint32_t version_minor = 0;

  // Declarative record "DatHeader", 80 bytes.
  static BinResult<DatHeader> read(BinReader& reader);

  friend bool operator==(const DatHeader&, const DatHeader&) = default;
};

// One directory entry, 24 bytes.
struct DatFileEntry {
  std::uint32_t bit_flags = 0;  // bit 0: compressed
  std::uint32_t id = 0;
  std::uint32_t offset = 0;  // first block of the data
  std::uint32_t size = 0;    // stored bytes (compressed length when compressed)
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;

  // Declarative record "DatFileEntry".
  static BinResult<DatFileEntry> read(BinReader& reader);

  friend bool operator==(const DatFileEntry&, const DatFileEntry&) = default;
};

// A read-only file descriptor, closed when released.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

class DatDatabase {
 public:
  struct EntryId {
    std::uint32_t operator()(const DatFileEntry& e) const { return e.id; }
  };
  // Over a million entries in a real cell archive: the map built in one go.
  using Index = common::SeededIdMap<DatFileEntry, EntryId>;

  // Opens the archive at `path`, reads its header and builds the whole
  // file index. Fails with PathError when the file cannot be opened, Io
  // for a failing seek or block read, BinRead for a short header or a
  // node with more than 61 entries, and Corruption for a block size that
  // leaves no payload or a directory that is not a tree (a node reached
  // twice, more than kMaxDirectoryDepth levels, or more nodes than the
  // archive has room for side by side, 1716 bytes each). The file is closed on
  // every failure path.
  // With more than one thread the directory's branches are read and the
  // index built by that many threads; the archive opens exactly as with
  // one (any failure is found again by a walk on one thread, which
  // reports it as always).
  static DatResult<DatDatabase> open(const std::filesystem::path& path, unsigned threads = 1);

  DatDatabase(DatDatabase&&) noexcept = default;
  DatDatabase& operator=(DatDatabase&&) noexcept = default;
  DatDatabase(const DatDatabase&) = delete;
  DatDatabase& operator=(const DatDatabase&) = delete;

  // Exactly `size` bytes of the block chain that starts at `offset`. Size 0
  // reads nothing. Each block's link names the next block; a link of 0
  // ends the chain and the rest is read contiguously from that block's
  // payload. Once `size` bytes are in, the last block's link is ignored.
  // Io for a failing or short read, and (before anything is allocated) for
  // a size larger than the whole archive, which no chain could supply.
  // Corruption when the header's block size leaves no payload (only an
  // archive without a directory opens with such a header).
  DatResult<std::vector<std::uint8_t>> read_file_data(std::uint32_t offset, std::uint32_t size) const;

  // A file's bytes by id, decompressed when its entry is flagged.
  // NotFound when the id is not in the index.
  DatResult<std::vector<std::uint8_t>> get_file(std::uint32_t id) const;
  // The same for an entry already found (`find`), without looking it up
  // again.
  DatResult<std::vector<std::uint8_t>> read_entry(const DatFileEntry& entry) const;

  class Reader;

  // The index entry of `id`, or null.
  const DatFileEntry* find(std::uint32_t id) const;
  // A hint: `id` will be looked up soon (the index is far larger than the
  // processor's cache).
  void prefetch(std::uint32_t id) const { index_.prefetch(id); }

  const DatHeader& header() const { return header_; }
  std::size_t file_count() const { return index_.size(); }
  // Every entry of the index, in no significant order.
  const Index& entries() const { return index_; }
  // The archive's length in bytes when it was opened.
  std::uint64_t file_length() const { return file_length_; }

 private:
  // The index is laid out for as many entries as the archive could hold.
  DatDatabase(FileDescriptor fd, DatHeader header, std::uint64_t file_length)
      : fd_(std::move(fd)),
        header_(header),
        file_length_(file_length),
        index_(static_cast<std::size_t>(file_length / kNodeSize * kNodeMaxEntries)) {}

  // The bytes a read window holds between reads.
  struct WindowState {
    std::vector<std::uint8_t> buffer;
    std::uint64_t start = 0;  // file offset of buffer[0]
    std::size_t filled = 0;
    std::size_t run = 0;  // length of the last of a run of adjacent refills
  };
  class BlockWindow;
  DatResult<std::vector<std::uint8_t>> read_chain(std::uint32_t offset, std::uint32_t size, BlockWindow& window) const;
  // The same into `out`, which has room for `size` bytes.
  DatResult<common::Ok> read_chain_into(std::uint32_t offset, std::uint32_t size, BlockWindow& window,
                                        std::uint8_t* out) const;
  DatResult<common::Ok> read_directory(unsigned threads);
  // The walk on several threads, the root's branches shared out among
  // them; false (with nothing appended) when it cannot vouch for the tree.
  bool read_directory_in_parallel(unsigned threads);
  // Reads the node at `offset` and those below it into `values`; `nodes`
  // counts the nodes read, by this walk and any beside it.
  DatResult<common::Ok> read_node(std::uint32_t offset, int depth, common::SeededIdSet& seen,
                                  std::atomic<std::size_t>& nodes, Index::Appender& values, BlockWindow& window);

  FileDescriptor fd_;
  DatHeader header_;
  std::uint64_t file_length_ = 0;
  Index index_;
};

// Reads files of one archive for a pass over many of them (a worker's bake
// of a list of landblocks), keeping the bytes around its last read: a file
// stored next to the one read before (a landblock's terrain and its info,
// say) then needs no read of its own. What it holds it does not read again,
// so a reader is for an archive that does not change while it is used; a
// new reader sees the file as it is. One per thread; the archive must
// outlive it. The results and errors are get_file's.
class DatDatabase::Reader {
 public:
  explicit Reader(const DatDatabase& db) : db_(&db) {}

  const DatDatabase& database() const { return *db_; }
  DatResult<std::vector<std::uint8_t>> get_file(std::uint32_t id);
  DatResult<std::vector<std::uint8_t>> read_entry(const DatFileEntry& entry);

 private:
  const DatDatabase* db_;
  WindowState state_;
};

// What shows that an archive changed while a tool read it: the file's
// length and modification time, taken by path when the tool opens it and
// again when it is done. (The readers use positioned reads, so a file that
// shrinks gives read errors, never a signal.)
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path` (following symbolic links), or the
// system's error.
common::Result<FileStamp, common::IoError> file_stamp(const std::filesystem::path& path);

// How the file at `path` changed since `before`: "it had 145552 bytes, now
// 100000", "its modification time changed" or "it cannot be read now: <the
// system's error>"; nothing when its length and modification time are
// still those of `before`.
std::optional<std::string> change_since(const FileStamp& before, const std::filesystem::path& path);

}  // namespace quillmoor::dat
