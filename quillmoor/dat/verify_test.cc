#include "quillmoor/dat/verify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/authoring/landblock_writer.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/temp_dir.h"

namespace quillmoor::dat {
namespace {

using authoring::ArchiveFile;
using authoring::ArchiveOptions;

std::uint32_t load_u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
void store_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

class VerifyTest : public ::testing::Test {
 protected:
  // A small portal archive: the region, a scene, a graphics object stored
  // compressed, a file of no known kind, and enough files that a node
  // capacity of 2 gives a tree three levels deep.
  std::vector<ArchiveFile> portal_files() const {
    const auto fixture = test_support::example_portal();
    std::vector<ArchiveFile> files;
    for (const auto& [id, bytes] : fixture.files) {
      ArchiveFile f{id, bytes};
      f.compress = id == test_support::kPointGfx;
      files.push_back(f);
    }
    for (std::uint32_t k = 0; k < 6; ++k) files.push_back(ArchiveFile{0x05000000 + k, {1, 2, 3}});
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return files;
  }

  std::vector<std::uint8_t> build(const std::vector<ArchiveFile>& files, ArchiveOptions options = {}) const {
    auto bytes = authoring::build_archive(files, options);
    EXPECT_TRUE(bytes.ok());
    return std::move(bytes).value();
  }

  VerifyReport verify(const std::vector<std::uint8_t>& bytes) {
    const auto path = dir_ / "a.dat";
    EXPECT_TRUE(authoring::write_bytes(path, bytes).ok());
    return verify_archive(path);
  }

  static std::vector<std::string> lines(const VerifyReport& report) {
    std::vector<std::string> out;
    for (const auto& p : report.problems) out.push_back(problem_line(p));
    return out;
  }

  test_support::TempDir dir_{"verify"};
};

// Whatever the header's magic and version fields say, an archive the
// writers made is sound, at any block size and tree shape.
TEST_F(VerifyTest, ASoundArchiveIsSoundWhateverItsMagicAndVersions) {
  struct Case {
    const char* name;
    std::uint32_t block_size;
    std::uint32_t node_capacity;
    std::uint32_t magic;
  };
  const Case cases[] = {
      {"one node, large blocks", 4096, 61, 0x00005442},
      {"deep tree, small blocks", 256, 2, 0xDEADBEEF},
      {"zero magic", 1024, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveOptions options;
    options.block_size = c.block_size;
    options.max_entries_per_node = c.node_capacity;
    options.header.magic = c.magic;
    options.header.engine_version = 0xFFFFFFFF;
    options.header.game_version = 7;
    options.header.version_minor = 0x12345678;
    options.header.version_string.fill(0xAB);
    const VerifyReport report = verify(build(portal_files(), options));
    EXPECT_TRUE(report.sound()) << ::testing::PrintToString(lines(report));
    EXPECT_TRUE(report.portal);
    EXPECT_EQ(report.file_count(), 9u);
    EXPECT_EQ(report.files[static_cast<std::size_t>(VerifyKind::kRegion)], 1u);
    EXPECT_EQ(report.files[static_cast<std::size_t>(VerifyKind::kScene)], 1u);
    EXPECT_EQ(report.files[static_cast<std::size_t>(VerifyKind::kGfxObj)], 1u);
    EXPECT_EQ(report.files[static_cast<std::size_t>(VerifyKind::kOther)], 6u);
  }
  // A cell archive is told by its ids; an empty archive is sound.
  const VerifyReport cell =
      verify(build({ArchiveFile{0xA9B4FFFF, authoring::write_cell_landblock(test_support::example_terrain())}}));
  EXPECT_TRUE(cell.sound());
  EXPECT_FALSE(cell.portal);
  EXPECT_EQ(cell.files[static_cast<std::size_t>(VerifyKind::kTerrain)], 1u);
  EXPECT_TRUE(verify(build({})).sound());
}

TEST_F(VerifyTest, NotAnArchive) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(64 << 10);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "the file has 0 bytes, too few for the header at 0x140"},
      {"short", std::vector<std::uint8_t>(0x18F, 0), "the file has 399 bytes, too few for the header at 0x140"},
      {"random bytes", noise, "block size "},
      {"zero header", std::vector<std::uint8_t>(4096, 0), "block size 0 is outside 5..1048576"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyReport report = verify(c.bytes);
    ASSERT_TRUE(report.not_an_archive.has_value());
    EXPECT_EQ(report.not_an_archive->rfind(c.reason, 0), 0u) << *report.not_an_archive;
    EXPECT_FALSE(report.sound());
  }
  EXPECT_EQ(verify_archive(dir_ / "missing.dat").not_an_archive,
            "cannot open it: No such file or directory (os error 2)");
}

// Each damage is named on its own line, the rest of the archive still checked.
TEST_F(VerifyTest, DamageIsNamed) {
  ArchiveOptions options;
  options.block_size = 4096;  // every file and node in one block
  const std::vector<ArchiveFile> files = portal_files();
  const std::vector<std::uint8_t> sound = build(files, options);
  const std::uint32_t root = load_u32(sound, 0x140 + 32);
  const std::size_t root_entries = root + 4 + kNodeEntriesOffset;
  ASSERT_EQ(load_u32(sound, root + 4 + 4 * kNodeBranches), 9u);  // one node holds all
  const auto entry_at = [&](std::uint32_t id) {
    for (std::size_t i = 0; i < 9; ++i) {
      if (load_u32(sound, root_entries + kEntrySize * i + 4) == id) return root_entries + kEntrySize * i;
    }
    ADD_FAILURE() << id;
    return std::size_t{0};
  };

  {
    SCOPED_TRACE("cut short");
    std::vector<std::uint8_t> cut = sound;
    const std::uint32_t last_offset = load_u32(sound, entry_at(kRegionFileId) + 8);
    cut.resize(last_offset + 10);
    const auto found = lines(verify(cut));
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found[0], "archive header: file_size says " + std::to_string(sound.size()) + " bytes, the file has " +
                            std::to_string(cut.size()));
    EXPECT_EQ(found.back().rfind("0x13000000 block chain: block 0x", 0), 0u) << found.back();
  }
  {
    SCOPED_TRACE("ids out of order");
    std::vector<std::uint8_t> swapped = sound;
    const std::size_t first = root_entries, second = root_entries + kEntrySize;
    std::vector<std::uint8_t> a(swapped.begin() + first, swapped.begin() + second);
    std::copy(swapped.begin() + second, swapped.begin() + second + kEntrySize, swapped.begin() + first);
    std::copy(a.begin(), a.end(), swapped.begin() + second);
    char expected[128];
    std::snprintf(
        expected, sizeof expected,
        "archive directory node 0x%X: entry 1 (id 0x%X) does not follow entry 0 (id 0x%X) in increasing order", root,
        load_u32(sound, first + 4), load_u32(sound, second + 4));
    EXPECT_EQ(lines(verify(swapped)), std::vector<std::string>{expected});
  }
  {
    SCOPED_TRACE("a size beyond the file, a bad declared size, a record that does not parse");
    std::vector<std::uint8_t> broken = sound;
    store_u32(broken, entry_at(0x05000003) + 12, 0x7FFFFFFF);
    const std::size_t gfx = entry_at(test_support::kPointGfx);
    const std::uint32_t gfx_data = load_u32(sound, gfx + 8) + 4;
    store_u32(broken, gfx_data, load_u32(sound, gfx_data) + 1);  // one byte more declared than the stream holds
    const std::size_t scene = entry_at(test_support::kScene);
    store_u32(broken, scene + 12, 6);  // id and half the count
    const auto found = lines(verify(broken));
    ASSERT_EQ(found.size(), 3u) << ::testing::PrintToString(found);
    EXPECT_EQ(found[0].rfind("0x01000001 decompression: decodes to ", 0), 0u) << found[0];
    EXPECT_EQ(found[1], "0x05000003 block chain: stored size 2147483647 is larger than the archive (" +
                            std::to_string(sound.size()) + " bytes)");
    EXPECT_EQ(found[2].rfind("0x12000002 Scene: ", 0), 0u) << found[2];
    EXPECT_NE(found[2].find("failed to fill whole buffer"), std::string::npos) << found[2];
  }
}

}  // namespace
}  // namespace quillmoor::dat
