/*
 * Tests the archive description helpers. A description must survive encode then decode unchanged,
 * even across many random mutations and cross-overs, while decode must reject any byte string that
 * is not exactly an encoding. A description's rendered image is opened with DatDatabase::open, and
 * the result must match what expected_index predicts: either the file contents or the error kind.
 * A memory-backed file and a small byte mutator seeded by a fixed generator support these checks,
 * so every run repeats the same way.
 */
#include "quillmoor/test_support/archive_description.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "quillmoor/dat/archive.h"

namespace quillmoor::test_support::archive_description {
namespace {

// The image opened from an anonymous in-memory file.
DatResult<DatDatabase> open_image(const Bytes& image) {
  // The anonymous file is reached by path through /proc/self/fd, because DatDatabase::open takes a
  // path, not a descriptor.
  const int fd = ::memfd_create("archive_description_test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  // A single write must take the whole image. A short write fails the expectation, but the test
  // goes on and opens whatever was written.
  EXPECT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
  auto db = DatDatabase::open("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return db;
}

// A stand-in for libFuzzer's byte mutator: one byte changed, added or dropped.
std::size_t mutate_bytes(std::minstd_rand& rng, std::uint8_t* data, std::size_t size, std::size_t max_size) {
  // Each of the three edits is picked by rng() % 3.
  switch (rng() % 3) {
    case 0:
      // XOR with a value from 1 to 255 is never zero, so the chosen byte always changes. An empty
      // buffer is left as it is.
      if (size > 0) data[rng() % size] ^= static_cast<std::uint8_t>(1 + rng() % 255);
      return size;
    case 1:
      // At max_size nothing is appended, and the size comes back unchanged.
      if (size < max_size) data[size++] = static_cast<std::uint8_t>(rng());
      return size;
    // Dropping the last byte of an empty buffer leaves the size at 0 instead of wrapping.
    default: return size > 0 ? size - 1 : 0;
  }
}

// Two files under a root with one child, block size 64 (several blocks per
// node and per file).
ArchiveDescription two_level() {
  ArchiveDescription d;
  // At 64 bytes per block, the 100-byte and 300-byte files below each span several blocks.
  d.header.block_size = 64;
  d.files.push_back(FileDesc{0x01000001, 0, 7, 8, false, Bytes(100, 0xAB)});
  d.files.push_back(FileDesc{0x01000002, 0, 0, 0, true, Bytes(300, 0x5C)});
  d.nodes.resize(2);
  d.nodes[0].entries.push_back(EntryDesc{1, {}, {}, 0});
  // Branch slot 0 of the root leads to node 1.
  d.nodes[0].branches.push_back(BranchDesc{0, Target::kNode, 1});
  d.nodes[1].entries.push_back(EntryDesc{0, {}, {}, 0});
  return d;
}

TEST(ArchiveDescriptionTest, DecodeInvertsEncodeThroughManyMutations) {
  // The fixed seed makes every run and step number in a failure message reproducible.
  std::minstd_rand rng(7);
  const ByteMutator bytes = [&](std::uint8_t* data, std::size_t size, std::size_t max_size) {
    return mutate_bytes(rng, data, size, max_size);
  };
  for (int run = 0; run < 50; ++run) {
    ArchiveDescription d = random_description(rng);
    for (int step = 0; step < 40; ++step) {
      // Mutations pile up on the same description across all 40 steps, so later steps test
      // descriptions that are further from the random original.
      mutate(d, rng, bytes, 2048);
      const Bytes encoded = encode(d);
      const auto decoded = decode(encoded.data(), encoded.size());
      ASSERT_TRUE(decoded.has_value()) << "run " << run << " step " << step;
      ASSERT_TRUE(*decoded == d) << "run " << run << " step " << step;
      render(d);  // any description renders (ASan watches)
    }
    const auto other = random_description(rng);
    // A cross-over of two valid descriptions must still encode to bytes that decode accepts.
    const Bytes child = encode(cross_over(d, other, rng));
    ASSERT_TRUE(decode(child.data(), child.size()).has_value());
  }
}

TEST(ArchiveDescriptionTest, DecodeRefusesWhatIsNotExactlyAnEncoding) {
  const Bytes good = encode(two_level());
  ASSERT_TRUE(decode(good.data(), good.size()).has_value());
  // This byte comes right after the magic and the fixed header.
  const std::size_t flags_at = kMagic.size() + kHeaderSize;  // raw_root and layout
  const std::size_t block_size_at = kMagic.size() + 4;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"another magic", good});
  cases.back().bytes[0] = 'X';
  cases.push_back({"a byte missing", Bytes(good.begin(), good.end() - 1)});
  cases.push_back({"a byte left over", good});
  cases.back().bytes.push_back(0);
  cases.push_back({"layout out of range", good});
  // 3 << 1 is 6, which puts layout value 3 above bit 0.
  cases.back().bytes[flags_at] = 3 << 1;
  cases.push_back({"block size beyond the limit", good});
  // The third byte of the little-endian field is raised from 0 to 1, which adds 0x10000.
  cases.back().bytes[block_size_at + 2] = 1;  // 64 + 0x10000
  cases.push_back({"optional flag other than 0 or 1", good});
  // The byte after the flags byte holds the optional flag, and only 0 and 1 are accepted there.
  cases.back().bytes[flags_at + 1] = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(decode(c.bytes.data(), c.bytes.size()).has_value());
  }
}

TEST(ArchiveDescriptionTest, WellFormedDescriptionsOpenToTheirFiles) {
  std::minstd_rand rng(11);
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    // Run 0 checks the hand-built two-level archive, and the other runs check random descriptions.
    const ArchiveDescription d = run == 0 ? two_level() : random_description(rng);
    const auto expected = expected_index(d);
    ASSERT_TRUE(expected.has_value());
    ASSERT_FALSE(expected->not_a_tree);
    auto db = open_image(render(d));
    ASSERT_TRUE(db.ok()) << db.error().message();
    ASSERT_EQ(db->file_count(), expected->files.size());
    // expected->files maps each file id to its index in d.files, so the stored data can be
    // compared directly.
    for (const auto& [id, f] : expected->files) {
      auto bytes = db->get_file(id);
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(*bytes, d.files[f].data);
    }
  }
}

TEST(ArchiveDescriptionTest, DamagedDescriptionsFailAsTheOpenerReportsThem) {
  struct Case {
    const char* name;
    std::function<void(ArchiveDescription&)> change;
    bool well_formed;  // expected_index answers
    std::optional<DatError::Kind> error;
  };
  const std::vector<Case> cases = {
      {"intact", [](ArchiveDescription&) {}, true, std::nullopt},
      {"child branches back to the root",
       [](ArchiveDescription& d) {
         // This makes a cycle. expected_index still answers but marks not_a_tree, and the opener
         // reports Corruption.
         d.nodes[1].branches.push_back(BranchDesc{0, Target::kNode, 0});
       },
       true, DatError::Kind::Corruption},
      {"root names its child twice",
       [](ArchiveDescription& d) {
         d.nodes[0].branches.push_back(BranchDesc{1, Target::kNode, 1});
       },
       true, DatError::Kind::Corruption},
      {"branch beyond entry_count is not followed",
       [](ArchiveDescription& d) {
         // Slot 5 lies past the node's entries, so the opener ignores it and opening succeeds.
         d.nodes[0].branches.push_back(BranchDesc{5, Target::kNode, 0});
       },
       true, std::nullopt},
      {"block size without payload", [](ArchiveDescription& d) { d.header.block_size = 4; }, false,
       DatError::Kind::Corruption},
      {"image cut inside the header", [](ArchiveDescription& d) { d.truncate_to = 0x150; }, false,
       DatError::Kind::BinRead},
      {"entry count of 62", [](ArchiveDescription& d) { d.nodes[1].entry_count = 62; }, false, DatError::Kind::BinRead},
      {"root node's chain runs past the end",
       [](ArchiveDescription& d) {
         d.damages.push_back(DamageDesc{Damage::kPastEnd, 0, 0, 0, 0, 0});
       },
       false, DatError::Kind::Io},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveDescription d = two_level();
    c.change(d);
    // Only the four cases marked false make expected_index return nothing.
    EXPECT_EQ(expected_index(d).has_value(), c.well_formed);
    if (c.well_formed) {
      // Among the cases expected_index can answer, not_a_tree must be set exactly when the opener
      // is expected to fail.
      EXPECT_EQ(expected_index(d)->not_a_tree, c.error.has_value());
    }
    auto db = open_image(render(d));
    if (c.error) {
      ASSERT_FALSE(db.ok());
      EXPECT_EQ(db.error().kind(), *c.error) << db.error().message();
    } else {
      EXPECT_TRUE(db.ok()) << db.error().message();
    }
  }
}

TEST(ArchiveDescriptionTest, LoopingFileChainStillGivesTheStoredSize) {
  ArchiveDescription d = two_level();
  // 500 bytes at 60 per block would need 9 blocks, but the chain loops after 3, so reading cycles
  // over those blocks.
  d.files[0].data.resize(500);
  for (std::size_t i = 0; i < 500; ++i) d.files[0].data[i] = static_cast<std::uint8_t>(i % 251);
  // The first file's chain (chain 2) links from its third block back to its first.
  d.damages.push_back(DamageDesc{Damage::kLoop, 2, 2, 0, 0, 0});
  auto db = open_image(render(d));
  ASSERT_TRUE(db.ok());
  auto bytes = db->get_file(0x01000001);
  ASSERT_TRUE(bytes.ok());
  // The loop does not change the size, which comes from the stored value rather than from
  // following the chain.
  EXPECT_EQ(bytes->size(), 500u);
  // Blocks 0 to 2 (60 bytes each), then block 0 again, ...
  EXPECT_TRUE(std::equal(bytes->begin(), bytes->begin() + 180, d.files[0].data.begin()));
  // The fourth block read is block 0 again, so bytes 180 to 239 repeat the first 60 bytes of the
  // data.
  EXPECT_TRUE(std::equal(bytes->begin() + 180, bytes->begin() + 240, d.files[0].data.begin()));
}

}  // namespace
}  // namespace quillmoor::test_support::archive_description
