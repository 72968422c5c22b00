// Round-trip fuzz target: files built from the fuzzer's bytes are written
// into an archive, once whole by build_archive and once file by file by
// ArchiveFileWriter, which must give the same bytes; the archive is opened
// and every file must come back exactly, stored compressed or not.
// Compressing then decompressing any bytes must give them back.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/decompress.h"
#include "quillmoor/test_support/round_trip_fuzz.h"

namespace {

namespace rt = quillmoor::test_support::round_trip;
namespace dat = quillmoor::dat;
using quillmoor::authoring::ArchiveFile;

// An anonymous in-memory file, reachable by a path.
struct MemoryFile {
  int fd = ::memfd_create("archive_round_trip_fuzzer", MFD_CLOEXEC);
  MemoryFile() {
    if (fd < 0) rt::fail("archive", "memfd_create failed");
  }
  ~MemoryFile() { ::close(fd); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
  rt::Bytes contents() const {
    rt::Bytes out(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    if (::pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) rt::fail("archive", "pread failed");
    return out;
  }
};

void require_identity(const rt::Bytes& data) {
  if (dat::decompress_lrs(quillmoor::authoring::compress_lrs(data)) != data) {
    rt::fail("compression",
             "decompressing compressed bytes does not give them back (" + std::to_string(data.size()) + " bytes)");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  require_identity(rt::Bytes(data, data + size));

  rt::FuzzSource in(data, size);
  quillmoor::authoring::ArchiveOptions options;
  static constexpr std::uint32_t kBlockSizes[] = {5, 6, 8, 16, 64, 256, 1024, 4096};
  options.block_size = kBlockSizes[in.u8() % 8];
  options.max_entries_per_node = 1 + static_cast<std::uint32_t>(in.u8() % dat::kNodeMaxEntries);
  options.block_order =
      in.flag() ? quillmoor::authoring::BlockOrder::kReversed : quillmoor::authoring::BlockOrder::kForward;
  options.header.magic = in.u32();
  std::vector<ArchiveFile> files(in.count(40));
  for (ArchiveFile& f : files) {
    // Ids from a small range, so that some repeat.
    f.id = in.u8() < 32 ? in.u32() : 0x01000000u + in.u8() % 64;
    f.compress = in.flag();
    f.bit_flags = in.u32() & ~dat::kEntryCompressed;
    f.timestamp = in.u32();
    f.version = in.u32();
    const std::size_t length = in.u8() < 16 ? in.u16() % 4096 : in.count(200);
    // Runs of a byte and copies of what came before, so that compression
    // finds matches.
    for (std::size_t i = 0; i < length;) {
      const std::uint8_t op = in.u8();
      const std::size_t run = std::min<std::size_t>(1 + in.u8() % 32, length - i);
      if (op < 96 || f.data.empty()) {
        f.data.insert(f.data.end(), run, in.u8());
      } else {
        const std::size_t from = in.u16() % f.data.size();
        for (std::size_t k = 0; k < run; ++k) f.data.push_back(f.data[from + k]);
      }
      i += run;
    }
    require_identity(f.data);
  }

  auto built = quillmoor::authoring::build_archive(files, options);
  if (!built.ok()) rt::fail("archive", "build_archive refused valid options: " + built.error().message());
  const MemoryFile streamed;
  {
    auto writer = quillmoor::authoring::ArchiveFileWriter::create(streamed.path(), files.size(), options);
    if (!writer.ok()) rt::fail("archive", "ArchiveFileWriter refused valid options: " + writer.error().message());
    for (const ArchiveFile& f : files) {
      if (auto added = writer->add(f); !added.ok()) rt::fail("archive", "add failed: " + added.error().message());
    }
    if (auto done = writer->finish(); !done.ok()) rt::fail("archive", "finish failed: " + done.error().message());
  }
  if (streamed.contents() != *built) rt::fail("archive", "ArchiveFileWriter and build_archive wrote different bytes");

  auto db = dat::DatDatabase::open(streamed.path());
  if (!db.ok()) rt::fail("archive", "the written archive does not open: " + db.error().message());
  std::vector<std::uint32_t> ids;
  for (const ArchiveFile& f : files) ids.push_back(f.id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (db->file_count() != ids.size()) rt::fail("archive", "the index does not hold every id once");
  for (const std::uint32_t id : ids) {
    auto bytes = db->get_file(id);
    if (!bytes.ok()) rt::fail("archive", "a written file cannot be fetched: " + bytes.error().message());
    // With a repeated id the index holds one of them, whichever the
    // directory walk meets last.
    const bool matches =
        std::any_of(files.begin(), files.end(), [&](const ArchiveFile& f) { return f.id == id && f.data == *bytes; });
    if (!matches) rt::fail("archive", "file " + std::to_string(id) + " does not read back as written");
  }
  return 0;
}
