// Fuzz target: an archive image is opened like a file on disk, and every
// file its index lists is fetched. Opening and each fetch must end with a
// handle, the bytes or an error value; never a crash, a hang or an
// allocation the image cannot back. Opening on three threads must end
// exactly as opening on one.
//
// An input is either the raw image or, when it decodes as one, a
// description of an archive (quillmoor/test_support/archive_description.h) whose
// image is written out first. The custom mutator below works on the
// descriptions, so that the fuzzer changes trees, chains and entries
// rather than bytes the header check throws away; a well-formed
// description must also open to exactly the files it holds.
// Built with -DQUILLMOOR_ARCHIVE_FUZZER_PLAIN the target has no mutator of
// its own and libFuzzer mutates bytes only (to compare the two).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "quillmoor/dat/archive.h"
#include "quillmoor/test_support/archive_description.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

namespace ad = quillmoor::test_support::archive_description;
using quillmoor::dat::DatDatabase;
using quillmoor::dat::DatError;
using quillmoor::dat::kEntryCompressed;

// The image as an anonymous in-memory file, reachable by a path.
struct MemoryFile {
  int fd = -1;
  explicit MemoryFile(const std::uint8_t* data, std::size_t size) {
    fd = ::memfd_create("archive_fuzzer", MFD_CLOEXEC);
    if (fd < 0) {
      std::perror("memfd_create");
      std::abort();
    }
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) {
        std::perror("write");
        std::abort();
      }
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
};

[[noreturn]] void fail(const char* what, std::uint32_t id) {
  std::fprintf(stderr, "archive_fuzzer: %s (file %08X)\n", what, id);
  std::abort();
}

// Opens the image and fetches every file it lists.
void open_and_fetch(const std::uint8_t* data, std::size_t size, const ad::ArchiveDescription* description) {
  const MemoryFile file(data, size);
  auto db = DatDatabase::open(file.path());
  // Opened on three threads: the same index, or the same error.
  {
    auto parallel = DatDatabase::open(file.path(), 3);
    if (parallel.ok() != db.ok()) fail("opening on three threads ended differently", 0);
    if (!db.ok() && (parallel.error().kind() != db.error().kind() ||
                     parallel.error().to_chain().headline() != db.error().to_chain().headline() ||
                     parallel.error().to_chain().causes() != db.error().to_chain().causes())) {
      fail("opening on three threads gave another error", 0);
    }
    if (db.ok()) {
      if (parallel->file_count() != db->file_count()) fail("opening on three threads indexed another count", 0);
      for (const auto& [id, entry] : db->entries()) {
        const auto* other = parallel->find(id);
        if (other == nullptr || !(*other == entry)) fail("opening on three threads indexed another entry", id);
      }
    }
  }
  const auto expected = description != nullptr ? ad::expected_index(*description) : std::nullopt;
  if (expected) {
    // A well-formed description opens to exactly its files, or is refused
    // as not a tree.
    if (expected->not_a_tree != !db.ok())
      fail(db.ok() ? "a directory that is not a tree opened" : "a well-formed archive did not open", 0);
    if (!db.ok() && db.error().kind() != DatError::Kind::Corruption)
      fail("not a tree, but not reported as Corruption", 0);
    if (db.ok() && db->file_count() != expected->files.size()) fail("index size differs from the directory", 0);
  }
  if (!db.ok()) return;
  for (const auto& [id, entry] : db->entries()) {
    auto bytes = db->get_file(id);
    if (!bytes.ok()) {
      if (expected) fail("a file of a well-formed archive cannot be fetched", id);
      continue;
    }
    // What a fetch returns is bounded by the image: the stored size, or
    // for a compressed file what the stored bytes can expand to.
    const std::uint64_t stored = entry.size;
    const std::uint64_t bound = (entry.bit_flags & kEntryCompressed) != 0 ? stored * 9 : stored;
    if (stored > size || bytes->size() > bound) {
      std::fprintf(stderr, "file %08X: %zu bytes from an image of %zu\n", id, bytes->size(), size);
      std::abort();
    }
  }
  if (!expected) return;
  for (const auto& [id, f] : expected->files) {
    auto bytes = db->get_file(id);
    if (!bytes.ok() || *bytes != description->files[f].data) fail("a file does not read back as written", id);
  }
}

// The description's encoding into data when it fits, else 0.
[[maybe_unused]] std::size_t store(const ad::ArchiveDescription& d, std::uint8_t* data, std::size_t max_size) {
  const ad::Bytes bytes = ad::encode(d);
  if (bytes.size() > max_size) return 0;
  std::memcpy(data, bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto description = ad::decode(data, size)) {
    const ad::Bytes image = ad::render(*description);
    open_and_fetch(image.data(), image.size(), &*description);
    return 0;
  }
  open_and_fetch(data, size, nullptr);
  return 0;
}

#ifndef QUILLMOOR_ARCHIVE_FUZZER_PLAIN

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand rng(seed);
  auto description = ad::decode(data, size);
  if (!description) {
    // Raw images (the sample world's seeds) keep their byte mutations; now
    // and then one becomes a fresh description instead.
    if (rng() % 4 != 0) return LLVMFuzzerMutate(data, size, max_size);
    description = ad::random_description(rng);
  }
  const ad::ArchiveDescription before = *description;
  for (int attempt = 0; attempt < 4; ++attempt) {
    ad::mutate(*description, rng, LLVMFuzzerMutate, max_size / 4);
    if (const std::size_t n = store(*description, data, max_size)) return n;
    *description = before;
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2, std::uint8_t* out,
                                                 std::size_t max_out_size, unsigned int seed) {
  const auto a = ad::decode(data1, size1);
  const auto b = ad::decode(data2, size2);
  std::minstd_rand rng(seed);
  if (a && b) {
    if (const std::size_t n = store(ad::cross_over(*a, *b, rng), out, max_out_size)) return n;
  }
  // Raw images: one's head with the other's tail.
  const std::size_t head = std::min(size1, max_out_size) == 0 ? 0 : rng() % (std::min(size1, max_out_size) + 1);
  const std::size_t tail = std::min(size2, max_out_size - head);
  std::memcpy(out, data1, head);
  std::memcpy(out + head, data2 + (size2 - tail), tail);
  return head + tail;
}

#endif  // QUILLMOOR_ARCHIVE_FUZZER_PLAIN
