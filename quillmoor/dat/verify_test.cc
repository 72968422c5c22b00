#include "quillmoor/dat/verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <random>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/authoring/landblock_writer.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/decompress.h"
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

  VerifyReport verify(const std::vector<std::uint8_t>& bytes, const VerifyOptions& options = {}) {
    EXPECT_TRUE(authoring::write_bytes(path(), bytes).ok());
    return verify_archive(path(), options);
  }
  std::filesystem::path path() const { return dir_ / "a.dat"; }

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

// Only a file in which nothing can be read is no archive.
TEST_F(VerifyTest, NotAnArchive) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "the file has 0 bytes, too few for the header at 0x140"},
      {"short", std::vector<std::uint8_t>(0x18F, 0), "the file has 399 bytes, too few for the header at 0x140"},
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
  EXPECT_EQ(verify_archive(dir_.path()).not_an_archive, "not a regular file");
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

// The offset of the entry of `id` in an archive whose root holds every
// entry (a block size large enough for the whole node).
std::size_t entry_at(const std::vector<std::uint8_t>& archive, std::uint32_t id) {
  const std::uint32_t root = load_u32(archive, 0x140 + 32);
  const std::size_t entries = root + 4 + kNodeEntriesOffset;
  for (std::size_t i = 0; i < load_u32(archive, root + 4 + 4 * kNodeBranches); ++i) {
    if (load_u32(archive, entries + kEntrySize * i + 4) == id) return entries + kEntrySize * i;
  }
  ADD_FAILURE() << id;
  return 0;
}

// A container the readers read, however unusual, is a warning and every
// file is still checked; one they cannot read is a problem. Either way
// verify agrees with DatDatabase::open about what can be read.
TEST_F(VerifyTest, UnusualContainersAreWarningsAndEveryFileIsChecked) {
  ArchiveOptions options;
  options.block_size = 4096;  // every file and node in one block: read alike at any larger size
  const std::vector<std::uint8_t> sound = build(portal_files(), options);
  std::vector<std::uint8_t> broken_scene = sound;
  store_u32(broken_scene, entry_at(sound, test_support::kScene) + 12, 6);  // id and half the count
  const auto with = [](std::vector<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    store_u32(bytes, at, value);
    return bytes;
  };
  const std::size_t kBlockSizeAt = 0x140 + 4, kRootAt = 0x140 + 32;
  const std::string huge_block = "block size 4294967295 is outside the usual 5..1048576";
  const std::string beyond = std::to_string(sound.size() + 100);
  char root_beyond[160];
  std::snprintf(root_beyond, sizeof root_beyond,
                "archive directory node 0x%zX: block 0x%zX of the chain from 0x%zX lies beyond the end of the file",
                sound.size() + 100, sound.size() + 100, sound.size() + 100);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> warnings;
    std::vector<std::string> problems;  // each line's start
    std::uint64_t files;
    bool reader_opens;
  };
  const Case cases[] = {
      {"block size 0xFFFFFFFF, sound", with(sound, kBlockSizeAt, 0xFFFFFFFF), {huge_block}, {}, 9, true},
      {"block size 0xFFFFFFFF, a scene that does not parse",
       with(broken_scene, kBlockSizeAt, 0xFFFFFFFF),
       {huge_block},
       {"0x12000002 Scene: "},
       9,
       true},
      {"block size 2 without a directory",
       with(with(build({}), kBlockSizeAt, 2), kRootAt, 0),
       {"block size 2 leaves no room for data; the archive has no directory, so nothing is read through its blocks"},
       {},
       0,
       true},
      {"block size 4 with a directory",
       with(sound, kBlockSizeAt, 4),
       {},
       {"archive header: block size 4 leaves no room for data"},
       0,
       false},
      {"a header of zeros",
       std::vector<std::uint8_t>(4096, 0),
       {"block size 0 leaves no room for data; the archive has no directory, so nothing is read through its blocks"},
       {"archive header: file_size says 0 bytes, the file has 4096"},
       0,
       true},
      {"the root beyond the file",
       with(sound, kRootAt, static_cast<std::uint32_t>(sound.size() + 100)),
       {},
       {root_beyond},
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VerifyReport report = verify(c.bytes);
    EXPECT_FALSE(report.not_an_archive.has_value()) << *report.not_an_archive;
    EXPECT_EQ(report.warnings, c.warnings);
    const auto found = lines(report);
    ASSERT_EQ(found.size(), c.problems.size()) << ::testing::PrintToString(found);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].rfind(c.problems[i], 0), 0u) << found[i];
    EXPECT_EQ(report.file_count(), c.files);
    EXPECT_EQ(DatDatabase::open(path()).ok(), c.reader_opens);
  }
}

// Several megabytes of terrains and other files, some of them damaged, in
// a shuffled order on disk (so that the order of the chains is not that of
// the ids): more chunks than threads.
struct LargeArchive {
  std::vector<ArchiveFile> files;
  std::vector<std::string> damaged;  // "0x…FFFF CellLandblock" and the like, by id
};

LargeArchive large_archive() {
  LargeArchive a;
  std::mt19937 random(5);
  for (std::uint32_t lb = 0; lb < 600; ++lb) {
    const std::uint32_t terrain = (lb << 16) | 0xFFFF;
    std::vector<std::uint8_t> bytes =
        authoring::write_cell_landblock(test_support::example_terrain(static_cast<std::uint16_t>(lb)));
    const bool cut = lb % 97 == 13;
    if (cut) bytes.resize(bytes.size() / 2);
    ArchiveFile t{terrain, bytes};
    t.compress = lb % 3 == 0;
    a.files.push_back(t);
    std::vector<std::uint8_t> other(8000);
    for (auto& b : other) b = static_cast<std::uint8_t>(random() % 4);
    ArchiveFile o{(lb << 16) | 0x0100, other};
    o.compress = lb % 2 == 0;
    const bool bad_size = lb % 89 == 7;
    if (bad_size) {  // stored compressed by hand, one byte more declared than the stream holds
      o.data = authoring::compress_lrs(other);
      store_u32(o.data, 0, static_cast<std::uint32_t>(other.size() + 1));
      o.bit_flags = kEntryCompressed;
      o.compress = false;
    }
    a.files.push_back(o);
    char id[16];
    if (bad_size) {
      std::snprintf(id, sizeof id, "0x%08X", o.id);
      a.damaged.push_back(std::string(id) + " decompression");
    }
    if (cut) {
      std::snprintf(id, sizeof id, "0x%08X", terrain);
      a.damaged.push_back(std::string(id) + " CellLandblock");
    }
  }
  std::shuffle(a.files.begin(), a.files.end(), random);
  return a;
}

// The report is the same on any number of threads, its problems in the
// order of the ids, whether the chains run forwards or backwards.
TEST_F(VerifyTest, ThreadsDoNotChangeTheReport) {
  const LargeArchive large = large_archive();
  for (const authoring::BlockOrder order : {authoring::BlockOrder::kForward, authoring::BlockOrder::kReversed}) {
    SCOPED_TRACE(order == authoring::BlockOrder::kForward ? "forward" : "reversed");
    ArchiveOptions options;
    options.block_size = 256;
    options.block_order = order;
    const std::vector<std::uint8_t> bytes = build(large.files, options);
    ASSERT_GT(bytes.size(), std::size_t{4} << 20);
    VerifyOptions one;
    one.threads = 1;
    const VerifyReport first = verify(bytes, one);
    std::vector<std::string> named;
    for (const auto& line : lines(first)) named.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(named, large.damaged);
    EXPECT_EQ(first.file_count(), 1200u);
    for (const unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      VerifyOptions several;
      several.threads = threads;
      const VerifyReport report = verify_archive(path(), several);
      EXPECT_EQ(report.problems, first.problems);
      EXPECT_EQ(report.files, first.files);
      EXPECT_EQ(report.warnings, first.warnings);
    }
  }
}

// With several threads the directory's branches are walked side by side;
// the problems come in the order of the walk on one thread all the same,
// the root's own, its missing branches' and those below each branch in
// their places, and a node that two branches share is reported as on one
// thread.
TEST_F(VerifyTest, ThreadsDoNotChangeTheDirectorysProblems) {
  ArchiveOptions options;
  options.block_size = 4096;          // every node in one block
  options.max_entries_per_node = 10;  // 1200 files: a root with ten branches over a tree three levels deep
  const std::vector<std::uint8_t> sound = build(large_archive().files, options);
  const std::uint32_t root = load_u32(sound, 0x140 + 32);
  const auto branch_at = [&](std::uint32_t node, std::size_t b) { return node + 4 + 4 * b; };
  const auto swap_first_entries = [&](std::vector<std::uint8_t>& bytes, std::uint32_t node) {
    const std::size_t first = node + 4 + kNodeEntriesOffset;
    std::swap_ranges(bytes.begin() + first, bytes.begin() + first + kEntrySize, bytes.begin() + first + kEntrySize);
  };
  std::vector<std::uint8_t> damaged = sound;
  swap_first_entries(damaged, root);                                 // the root's own problem
  swap_first_entries(damaged, load_u32(sound, branch_at(root, 1)));  // below branch 1
  store_u32(damaged, branch_at(root, 2), 0);                         // branch 2 missing
  swap_first_entries(damaged, load_u32(sound, branch_at(root, 3)));  // below branch 3
  std::vector<std::uint8_t> shared = sound;
  store_u32(shared, branch_at(root, 5), load_u32(sound, branch_at(root, 4)));  // one node below two branches

  for (const auto& [name, bytes] : {std::pair{"damaged", damaged}, std::pair{"shared", shared}}) {
    SCOPED_TRACE(name);
    VerifyOptions one;
    one.threads = 1;
    const VerifyReport first = verify(bytes, one);
    EXPECT_GE(first.problems.size(), 4u) << ::testing::PrintToString(lines(first));
    for (const unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      VerifyOptions several;
      several.threads = threads;
      const VerifyReport report = verify_archive(path(), several);
      EXPECT_EQ(lines(report), lines(first));
      EXPECT_EQ(report.files, first.files);
    }
  }
}

// An archive cut short while it is checked: every file whose bytes were
// cut off is named, with what could not be read, and nothing else; no
// signal, whichever read the cut comes before.
TEST_F(VerifyTest, AnArchiveThatShrinksWhileCheckedNamesWhatCouldNotBeRead) {
  std::vector<ArchiveFile> files = large_archive().files;
  for (ArchiveFile& f : files) {  // sound files, in the order of their ids
    if ((f.bit_flags & kEntryCompressed) != 0) {
      f.data = decompress_lrs(f.data);
      f.bit_flags = 0;
    }
    if ((f.id & 0xFFFF) == 0xFFFF) {
      f.data = authoring::write_cell_landblock(test_support::example_terrain(static_cast<std::uint16_t>(f.id >> 16)));
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  ArchiveOptions options;
  options.block_size = 256;
  const std::vector<std::uint8_t> bytes = build(files, options);
  const std::uint64_t cut = bytes.size() / 2;
  ASSERT_TRUE(authoring::write_bytes(path(), bytes).ok());
  auto db = DatDatabase::open(path());
  ASSERT_TRUE(db.ok());
  // The files whose last byte lies past the cut (blocks one after the other).
  std::vector<std::string> cut_off;
  for (const ArchiveFile& f : files) {
    const DatFileEntry& e = *db->find(f.id);
    const std::uint64_t blocks = (e.size + 251) / 252;
    if (e.size > 0 && e.offset + (blocks - 1) * 256 + 4 + (e.size - (blocks - 1) * 252) > cut) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%08X", f.id);
      cut_off.push_back(id);
    }
  }
  ASSERT_FALSE(cut_off.empty());
  const std::string changed = "the file's length changed while it was checked: " + std::to_string(bytes.size()) +
                              " bytes when opened, " + std::to_string(cut) + " at the end";

  for (const unsigned threads : {1u, 2u}) {
    for (const int cut_before : {1, 3}) {  // the first read of the files' data, or a later one
      SCOPED_TRACE("threads " + std::to_string(threads) + ", cut before read " + std::to_string(cut_before));
      ASSERT_TRUE(authoring::write_bytes(path(), bytes).ok());
      std::atomic<int> reads{0};
      VerifyOptions shrinking;
      shrinking.threads = threads;
      shrinking.before_read = [&](std::uint64_t) {
        if (reads.fetch_add(1) + 1 == cut_before) std::filesystem::resize_file(path(), cut);
      };
      const VerifyReport report = verify_archive(path(), shrinking);
      EXPECT_FALSE(report.sound());
      EXPECT_EQ(report.warnings, std::vector<std::string>{changed});
      std::vector<std::string> named;
      for (const auto& line : lines(report)) {
        named.push_back(line.substr(0, 10));
        EXPECT_NE(line.find(" block chain: block 0x"), std::string::npos) << line;
        EXPECT_NE(line.find(" could not be read: failed to fill whole buffer"), std::string::npos) << line;
      }
      if (cut_before == 1) {
        EXPECT_EQ(named, cut_off);
      } else {  // what was read before the cut is checked as it was
        EXPECT_FALSE(named.empty());
        for (const auto& id : named) EXPECT_NE(std::find(cut_off.begin(), cut_off.end(), id), cut_off.end()) << id;
      }
    }
  }
}

}  // namespace
}  // namespace quillmoor::dat
