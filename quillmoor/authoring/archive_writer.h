// Writes archive containers: a header, block chains for every file and
// directory node, and a balanced directory tree over the files.
//
// The archives built here are what the readers expect of a real one
// (archives broken on purpose are built by the test helpers,
// quillmoor/test_support/raw_archive.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/error.h"

namespace quillmoor::authoring {

// Compresses `data` into the stored form that `decompress_lrs` restores:
// the size (u32) followed by flag bytes and tokens. A greedy matcher over a
// small hash table of 3-byte prefixes; deterministic.
std::vector<std::uint8_t> compress_lrs(std::span<const std::uint8_t> data);

struct ArchiveFile {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> data;  // the file's bytes (before compression)
  std::uint32_t bit_flags = 0;     // stored as given; bit 0 is set when `compress`
  bool compress = false;           // store compress_lrs(data)
  std::uint32_t timestamp = 0;
  std::uint32_t version = 0;
};

// Where a chain's blocks go: one after the other, or in descending offsets
// so that every link points backwards (proves that readers follow links).
enum class BlockOrder { kForward, kReversed };

struct ArchiveOptions {
  std::uint32_t block_size = 1024;          // must exceed 4
  std::uint32_t max_entries_per_node = 61;  // 1 to 61; small values force a deep tree
  BlockOrder block_order = BlockOrder::kForward;
  // Header fields stored as given; block_size, file_size and root_offset
  // are filled in.
  dat::DatHeader header;
};

// The whole archive. Files are indexed in ascending id order (equal ids
// keep their input order, so the reader's index ends up holding the one
// that the tree visits last). Fails with Other for options the format
// cannot hold: block size of 4 or less, node capacity outside 1 to 61, or
// an archive beyond 4 GiB.
dat::DatResult<std::vector<std::uint8_t>> build_archive(std::span<const ArchiveFile> files,
                                                        const ArchiveOptions& options = {});

// build_archive, written to `path` (created or truncated). The same bytes,
// written as they are made (see ArchiveFileWriter).
dat::DatResult<common::Ok> write_archive(const std::filesystem::path& path, std::span<const ArchiveFile> files,
                                         const ArchiveOptions& options = {});

// Writes an archive to a file while its files come in, one at a time, so
// that a large archive never has to be held in memory: only the directory
// entries are kept until the end. The directory nodes come first in the
// archive and their number follows from the number of files, which must
// therefore be known up front. Files given to `add` in the order that
// build_archive takes them give exactly build_archive's bytes.
class ArchiveFileWriter {
 public:
  // Creates or truncates `path`. Other for options the format cannot hold
  // (as build_archive); PathError when the file cannot be created.
  static dat::DatResult<ArchiveFileWriter> create(const std::filesystem::path& path, std::size_t file_count,
                                                  const ArchiveOptions& options = {});

  ArchiveFileWriter(ArchiveFileWriter&&) noexcept = default;
  ArchiveFileWriter& operator=(ArchiveFileWriter&&) noexcept = default;
  ~ArchiveFileWriter();

  // Stores the next file's data. Other when more files come than were
  // announced or the archive would pass 4 GiB; Io when writing fails.
  dat::DatResult<common::Ok> add(const ArchiveFile& file);
  // Writes the directory and the header and closes the file. Other when
  // fewer files came than were announced.
  dat::DatResult<common::Ok> finish();

 private:
  ArchiveFileWriter() = default;
  dat::DatResult<common::Ok> flush();
  dat::DatResult<common::Ok> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);

  dat::FileDescriptor fd_;
  ArchiveOptions options_;
  std::size_t file_count_ = 0;
  std::uint64_t node_area_end_ = 0;
  std::uint64_t cursor_ = 0;                // where the next chain goes
  std::vector<dat::DatFileEntry> entries_;  // in the order the files came
  std::vector<std::uint8_t> pending_;       // chains not yet written, ending at cursor_
  bool finished_ = false;
};

// Writes `bytes` to `path` (created or truncated).
dat::DatResult<common::Ok> write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace quillmoor::authoring
