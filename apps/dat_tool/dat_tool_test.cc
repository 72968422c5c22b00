/*
 * Tests the quillmoor-dat command line tool on two small archives that SetUp writes before each
 * test. The portal archive holds a region, a compressed graphics object, a copy cut short, a
 * setup, a scene and a two-byte file of a kind with no reader; the cell archive holds one
 * landblock's terrain and info. Each test drives run_dat_tool through run, which captures status,
 * standard output and standard error, and checks the exact text of usage errors, help, info, ls,
 * cat, show and verify, and of failure reports with their causes and hints. stored_size predicts
 * the sizes ls prints from the same file list the archive was written from.
 */
#include "apps/dat_tool/dat_tool.h"

#include <gtest/gtest.h>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/authoring/gfx_obj_writer.h"
#include "quillmoor/authoring/landblock_writer.h"
#include "quillmoor/authoring/region_writer.h"
#include "quillmoor/authoring/scene_writer.h"
#include "quillmoor/authoring/setup_model_writer.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"

namespace quillmoor::dat_tool {
namespace {

using test_support::Captured;

// The top byte of an id is its kind: ls --kind 01 lists exactly the two 0x01 ids below.
constexpr std::uint32_t kGfx = 0x01000001;        // stored compressed
constexpr std::uint32_t kBrokenGfx = 0x01000009;  // cut short
constexpr std::uint32_t kSetup = 0x02000001;
constexpr std::uint32_t kScene = 0x12000002;
constexpr std::uint32_t kOtherKind = 0x05000000;  // no reader
// Landblock x 0x01: its files' kind byte is that of a graphics object.
constexpr std::uint16_t kLandblock = 0x0107;

// Builds the graphics object used at kGfx. Its vertex ids are put as 10, 2, 1, so show must sort
// them numerically (1, 2, 10) and not as text. A z of -0.0f checks that the sign survives into the
// JSON. value() expects the writer to succeed.
std::vector<std::uint8_t> gfx_bytes() {
  dat::GfxObj g;
  g.id = kGfx;
  g.vertex_array.vertex_type = 1;
  // Ids that sort differently as text (1, 10, 2) and as numbers.
  for (const std::uint16_t id : {10, 2, 1}) {
    dat::SWVertex v;
    v.origin = {static_cast<float>(id), 0.5f, -0.0f};
    g.vertex_array.vertices.put(id, std::move(v));
  }
  // The same bytes are rebuilt here, in SetUp and in the cat test, so each can compare against
  // them.
  return std::move(authoring::write_gfx_obj(g)).value();
}

// The name has embedded quotes to check JSON escaping. The scene section flag is set so that the
// scene description, which points at kScene, is written.
dat::Region small_region() {
  dat::Region r;
  r.id = dat::kRegionFileId;
  r.name = "Fixture \"Vale\"";
  r.land_parameters.land_height_table.assign(256, 0.25f);
  r.section_mask = dat::kRegionHasScene;
  r.scene_desc = dat::SceneDesc{{dat::SceneType{0, {kScene}}}};
  r.terrain_desc.terrain_types = {dat::TerrainType{"Grass", 0, {0}}};
  return r;
}

class DatToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cutting the bytes to 10 leaves the object unreadable, so show and verify report a short read
    // for kBrokenGfx.
    std::vector<std::uint8_t> broken = gfx_bytes();
    broken.resize(10);  // id, flags and half the surface count
    dat::SetupModel setup;
    setup.id = kSetup;
    setup.parts = {kGfx};
    dat::ObjectDesc desc;
    desc.obj_id = kGfx;
    desc.frequency = 0.5f;
    // Each entry is id, bytes, then optionally bit_flags and compress. kSetup's flag 0x10 is not
    // compression: info still counts one compressed file and ls calls the setup "stored".
    portal_ = {
        {dat::kRegionFileId, authoring::write_region(small_region())},
        {kGfx, gfx_bytes(), 0, /*compress=*/true},
        {kBrokenGfx, broken},
        {kSetup, std::move(authoring::write_setup_model(setup)).value(), /*bit_flags=*/0x10},
        {kScene, authoring::write_scene(dat::Scene{kScene, {desc}})},
        {kOtherKind, {'h', 'i'}},
    };
    // Asserting here stops every test early if the archive cannot be written.
    ASSERT_TRUE(authoring::write_archive(portal_path(), portal_).ok());

    dat::CellLandblock terrain;
    terrain.id = dat::terrain_file_id(kLandblock);
    // Each terrain value is 0x0801, which show prints in decimal as 2049.
    terrain.terrain.assign(81, 0x0801);
    terrain.height.assign(81, 7);
    dat::LandblockInfo info;
    info.id = dat::info_file_id(kLandblock);
    info.num_cells = 3;
    dat::RestrictionTable table;
    // The keys are put as 0x30 and then 0x4, and show prints them in key order, 0x4 first.
    table.tables.put(0x30, 5);
    table.tables.put(0x4, 6);
    info.restriction_tables = table;
    cell_ = {
        {dat::terrain_file_id(kLandblock), authoring::write_cell_landblock(terrain)},
        {dat::info_file_id(kLandblock), authoring::write_landblock_info(info)},
    };
    ASSERT_TRUE(authoring::write_archive(cell_path(), cell_).ok());
  }

  std::string portal_path() const { return (dir_ / "portal.dat").string(); }
  std::string cell_path() const { return (dir_ / "cell.dat").string(); }

  static Captured run(const std::vector<std::string>& args) {
    return test_support::capture([&](std::FILE* out, std::FILE* err) { return run_dat_tool(args, out, err); });
  }

  // The stored size of a file of the portal archive.
  std::size_t stored_size(std::uint32_t id) const {
    for (const auto& f : portal_) {
      if (f.id == id) return f.compress ? authoring::compress_lrs(f.data).size() : f.data.size();
    }
    return 0;
  }

  // One temporary directory per test, so the archives and scratch files of one test never reach
  // another.
  test_support::TempDir dir_{"dat-tool"};
  std::vector<authoring::ArchiveFile> portal_;
  std::vector<authoring::ArchiveFile> cell_;
};

// Every usage error exits with kExitUsage, prints nothing on standard output and prints one line
// on standard error with the tool's prefix and a pointer to --help. Misspelt commands close to a
// real one get a suggestion. "123456789" fails because an id has at most eight digits, and "0x100"
// because --kind takes one byte.
TEST_F(DatToolTest, UsageErrorsAreOneLinePointingToHelp) {
  const std::string p = portal_path();
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "missing COMMAND"},
      {{"frob", p}, "unknown command 'frob'"},
      {{"shwo", p, "1"}, "unknown command 'shwo'; did you mean 'show'?"},
      {{"lst", p}, "unknown command 'lst'; did you mean 'ls'?"},
      {{"verfy", p}, "unknown command 'verfy'; did you mean 'verify'?"},
      {{"help", "show"}, "help takes nothing"},
      {{"info"}, "info takes ARCHIVE"},
      {{"info", p, "extra"}, "info takes ARCHIVE"},
      {{"info", p, "--bogus"}, "unknown option --bogus"},
      {{"ls", p, "--kind"}, "--kind needs a value"},
      {{"ls", p, "--kind", "0x100"}, "--kind takes a hexadecimal byte such as 0x01, not '0x100'"},
      {{"ls", p, "--as", "gfx"}, "ls does not take --as"},
      {{"cat", p}, "cat takes ARCHIVE ID"},
      {{"cat", p, "xyz"}, "ID is a hexadecimal file id such as 0x13000000, not 'xyz'"},
      {{"cat", p, "123456789"}, "ID is a hexadecimal file id such as 0x13000000, not '123456789'"},  // nine digits
      {{"cat", p, "1", "--json"}, "cat does not take --json"},
      {{"show", p, "1", "--as", "mesh"}, "--as takes region, scene, setup, gfx, terrain or info, not 'mesh'"},
      {{"verify", p, "--threads"}, "--threads needs a value"},
      {{"verify", p, "--threads", "0"}, "--threads takes a number from 1 to 1024, not '0'"},
      {{"verify", p, "--threads", "two"}, "--threads takes a number from 1 to 1024, not 'two'"},
      {{"verify", p, "--threads", "1025"}, "--threads takes a number from 1 to 1024, not '1025'"},
      {{"ls", p, "--threads", "2"}, "ls does not take --threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Captured r = run(c.args);
    EXPECT_EQ(r.status, common::kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("quillmoor-dat: ") + c.message + " (see quillmoor-dat --help)\n");
  }
  // No suggestion for a word far from every command.
  EXPECT_EQ(run({"frob", p}).err, "quillmoor-dat: unknown command 'frob' (see quillmoor-dat --help)\n");
}

// --help after a command, -h and help all print the full kUsage text to standard output with
// status 0.
TEST_F(DatToolTest, HelpAndVersionGoToStandardOutput) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"show", "--help"}, {"-h"}, {"help"}}) {
    SCOPED_TRACE(args[0]);
    const Captured r = run(args);
    EXPECT_EQ(r.status, common::kExitOk);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
  }
  const Captured version = run({"--version"});
  EXPECT_EQ(version.status, common::kExitOk);
  EXPECT_EQ(version.out, std::string("quillmoor-dat ") + kVersion + "\n");
  // Checks only that the version has a dot, not its value.
  EXPECT_NE(std::string(kVersion).find('.'), std::string::npos);
}

// All six portal files fit in the one root node, so the tree is one node deep. Only kGfx counts as
// compressed.
TEST_F(DatToolTest, InfoSummarisesHeaderAndDirectory) {
  const Captured text = run({"info", portal_path()});
  ASSERT_EQ(text.status, common::kExitOk) << text.err;
  EXPECT_NE(text.out.find("block_size:       1024\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("file_count:       6\n"), std::string::npos);
  EXPECT_NE(text.out.find("compressed_files: 1\n"), std::string::npos);  // 0x10 alone is not compression
  EXPECT_NE(text.out.find("tree_depth:       1\n"), std::string::npos);
  EXPECT_NE(text.out.find("tree_nodes:       1\n"), std::string::npos);

  const Captured json = run({"info", portal_path(), "--json"});
  ASSERT_EQ(json.status, common::kExitOk);
  EXPECT_NE(json.out.find("\"file_count\": 6,"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"version_string\": \"00000000000000000000000000000000\""), std::string::npos);
}

// Writes archives with a chosen number of files and entries per node, then checks that
// directory_stats counts every entry and that its depth and node count are possible for a B-tree
// of that order.
TEST_F(DatToolTest, DirectoryStatsFollowTheTree) {
  struct Case {
    std::uint32_t files;
    std::uint32_t per_node;
  };
  for (const Case c : {Case{0, 61}, Case{1, 61}, Case{61, 61}, Case{7, 1}, Case{40, 3}}) {
    SCOPED_TRACE(std::to_string(c.files) + " files, " + std::to_string(c.per_node) + " per node");
    std::vector<authoring::ArchiveFile> files;
    // Ids 0x05000000 upward, one byte each, so the files are tiny and only the tree shape varies.
    for (std::uint32_t i = 0; i < c.files; ++i) files.push_back({0x05000000 + i, {std::uint8_t(i)}});
    authoring::ArchiveOptions options;
    options.max_entries_per_node = c.per_node;
    const auto path = dir_ / "tree.dat";
    ASSERT_TRUE(authoring::write_archive(path, files, options).ok());
    auto db = dat::DatDatabase::open(path);
    ASSERT_TRUE(db.ok());
    auto stats = dat::directory_stats(*db);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->entries, c.files);
    if (c.files == 0) {
      // With no files, whether the writer leaves a root node decides the depth: 0 when root_offset
      // is 0, otherwise 1.
      EXPECT_EQ(stats->depth, db->header().root_offset == 0 ? 0u : 1u);
    } else if (c.files <= c.per_node) {
      EXPECT_EQ(stats->depth, 1u);
      EXPECT_EQ(stats->nodes, 1u);
    } else {
      // Every node holds at most per_node entries, so there are at least
      // files / per_node of them, and a node with k entries has at most
      // k + 1 children.
      EXPECT_GE(stats->nodes, (c.files + c.per_node - 1) / c.per_node);
      EXPECT_GE(stats->depth, 2u);
      std::uint64_t reach = 0, level = 1;
      // reach is how many entries a full tree of this depth could hold: per_node at the root, then
      // per_node + 1 times as many nodes at each deeper level. For 7 files at 1 per node: depth 2
      // holds 1 + 2 = 3, depth 3 holds 7, so the depth must be at least 3.
      for (std::uint32_t d = 0; d < stats->depth; ++d, level *= c.per_node + 1) reach += level * c.per_node;
      EXPECT_GE(reach, c.files);
    }
  }
}

// Listing is in numeric id order, with the region last. Each line is the id, the stored size
// right-aligned in 10 columns, the flags and "compressed" or "stored".
TEST_F(DatToolTest, LsSortsByIdAndFiltersByKind) {
  const Captured all = run({"ls", portal_path()});
  ASSERT_EQ(all.status, common::kExitOk) << all.err;
  std::string expected;
  for (const auto& [id, flags] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {kGfx, 1}, {kBrokenGfx, 0}, {kSetup, 0x10}, {kOtherKind, 0}, {kScene, 0}, {dat::kRegionFileId, 0}}) {
    char line[80];
    std::snprintf(line, sizeof line, "0x%08X %10zu 0x%08X %s\n", id, stored_size(id), flags,
                  flags == 1 ? "compressed" : "stored");
    expected += line;
  }
  EXPECT_EQ(all.out, expected);
  // Makes sure the size check above compares the compressed length, not the raw one.
  EXPECT_NE(stored_size(kGfx), gfx_bytes().size());  // the stored, compressed length

  // The kind may be given without "0x". With --json each file is one object on its own line.
  const Captured kind = run({"ls", portal_path(), "--kind", "01", "--json"});
  ASSERT_EQ(kind.status, common::kExitOk);
  EXPECT_EQ(kind.out, "{\"id\":\"0x01000001\",\"size\":" + std::to_string(stored_size(kGfx)) +
                          ",\"flags\":\"0x00000001\",\"compressed\":true}\n"
                          "{\"id\":\"0x01000009\",\"size\":10,\"flags\":\"0x00000000\",\"compressed\":false}\n");
  // A kind no file has gives empty output and still exits 0.
  EXPECT_EQ(run({"ls", portal_path(), "--kind", "0x7F"}).out, "");
}

TEST_F(DatToolTest, CatWritesTheDecompressedBytes) {
  const Captured r = run({"cat", portal_path(), "0x01000001"});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  const std::vector<std::uint8_t> expected = gfx_bytes();
  EXPECT_EQ(r.out, std::string(expected.begin(), expected.end()));
  // "5000000" reads as 0x05000000, the two-byte file holding "hi".
  EXPECT_EQ(run({"cat", portal_path(), "5000000"}).out, "hi");  // "0x" is optional
}

// Each failure exits 1 with nothing on standard output. A fetch error names the archive and gives
// the provider's not-found message as the cause. A file that exists but has no reader is told to
// use --as.
TEST_F(DatToolTest, FailuresPrintTheReport) {
  struct Case {
    std::vector<std::string> args;
    std::string report;
  };
  const std::string from_portal = " from " + portal_path() + "\n\nCaused by:\n";
  const std::string from_cell = " from " + cell_path() + "\n\nCaused by:\n";
  const Case cases[] = {
      {{"cat", portal_path(), "0x0100000F"},
       "Error: fetch file 0x0100000F" + from_portal + "    File ID 0100000F not found in provider\n"},
      {{"show", cell_path(), "0x0107FFFD"},
       "Error: fetch file 0x0107FFFD" + from_cell + "    File ID 0107FFFD not found in provider\n"},
      {{"show", portal_path(), "0x05000000"}, "Error: no reader for file 0x05000000 (choose one with --as)\n"},
      {{"show", portal_path(), "0x0100000F"},
       "Error: fetch file 0x0100000F" + from_portal + "    File ID 0100000F not found in provider\n"},
      // A missing file is not found, whether or not its id has a reader.
      {{"show", cell_path(), "0x0107FF00"},
       "Error: fetch file 0x0107FF00" + from_cell + "    File ID 0107FF00 not found in provider\n"},
      {{"show", portal_path(), "0x05000001"},
       "Error: fetch file 0x05000001" + from_portal + "    File ID 05000001 not found in provider\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    const Captured r = run(c.args);
    EXPECT_EQ(r.status, common::kExitFailure);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.report);
  }

  // A missing archive reports the operating system's error as the cause.
  const std::string none = (dir_ / "none.dat").string();
  const Captured missing = run({"info", none});
  EXPECT_EQ(missing.status, common::kExitFailure);
  EXPECT_EQ(missing.err, "Error: open " + none + "\n\nCaused by:\n    Failed to open file at " + none +
                             ": No such file or directory (os error 2)\n");
}

// Each cause once: the archive's error repeats itself in the chain (the
// reader's error, then the same without its prefix, then its I/O error),
// and the report prints it once.
TEST_F(DatToolTest, ReportsPrintEachCauseOnce) {
  // Opening a directory as an archive fails on its first read. The report keeps the two distinct
  // causes and drops the chain's repeats.
  const std::string folder = dir_.path().string();
  for (const char* command : {"info", "ls"}) {
    SCOPED_TRACE(command);
    const Captured r = run({command, folder});
    EXPECT_EQ(r.status, common::kExitFailure);
    EXPECT_EQ(r.err, "Error: open " + folder +
                         "\n\nCaused by:\n"
                         "    Binary read error: Is a directory (os error 21)\n"
                         "    While parsing field 'magic' in DatHeader\n");
  }
}

// A file id has eight digits; a shorter one that is not found gets a hint,
// and so does an id of the other archive.
TEST_F(DatToolTest, IdsNotFoundGetAHint) {
  struct Case {
    std::string command;
    std::string archive;
    std::string id;
    std::string headline;  // after "Error: "
    std::string hint;
  };
  // headline.substr(13) skips "fetch file 0x", leaving the 8 padded digits. A short id such as
  // "A9B4" is padded to 0x0000A9B4; in the cell archive the hint also names that landblock's
  // terrain and info ids. An id of the other archive gets a hint about which archive it belongs
  // in. The last case, eight digits and no such file, gets no hint.
  const Case cases[] = {
      {"show", cell_path(), "A9B4", "fetch file 0x0000A9B4",
       "a file id has 8 hexadecimal digits: the terrain of landblock A9B4 is A9B4FFFF, its info A9B4FFFE"},
      {"cat", cell_path(), "0x0107", "fetch file 0x00000107",
       "a file id has 8 hexadecimal digits: the terrain of landblock 0107 is 0107FFFF, its info 0107FFFE"},
      {"show", portal_path(), "1F", "fetch file 0x0000001F", "a file id has 8 hexadecimal digits: 1F is 0x0000001F"},
      {"show", portal_path(), "0x0107FFF", "fetch file 0x00107FFF",
       "a file id has 8 hexadecimal digits: 0107FFF is 0x00107FFF"},
      {"show", cell_path(), "13000000", "fetch file 0x13000000",
       "this archive holds no region file: is it the cell archive? the portal archive holds 0x13000000"},
      {"cat", portal_path(), "0107FFFE", "fetch file 0x0107FFFE",
       "this archive holds the region file: it is a portal archive; the info of landblock 0107 would be in the "
       "cell archive"},
      {"show", portal_path(), "0107FFF0", "fetch file 0x0107FFF0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.id);
    const Captured r = run({c.command, c.archive, c.id});
    EXPECT_EQ(r.status, common::kExitFailure);
    EXPECT_EQ(r.err, "Error: " + c.headline + " from " + c.archive + "\n\nCaused by:\n    File ID " +
                         c.headline.substr(13) + " not found in provider\n" +
                         (c.hint.empty() ? "" : "\nHint: " + c.hint + "\n"));
  }
  // Found, a short id needs no hint.
  EXPECT_EQ(run({"cat", portal_path(), "5000000"}).status, common::kExitOk);
}

// info describes the header as it is, and says when its file_size is not
// the archive's length; that is no error.
TEST_F(DatToolTest, InfoWarnsWhenTheHeadersFileSizeIsNotTheLength) {
  // An archive fresh from the writer has a header file_size equal to its length, and info prints
  // no warning.
  const std::uint64_t length = std::filesystem::file_size(portal_path());
  const Captured sound = run({"info", portal_path()});
  ASSERT_EQ(sound.status, common::kExitOk) << sound.err;
  EXPECT_EQ(sound.err, "");
  EXPECT_NE(sound.out.find("file_size:        " + std::to_string(length) + "\n"), std::string::npos) << sound.out;

  // Growing the file leaves the header unchanged, so file_size and the length now differ by 4000.
  // info still exits 0, shows the real length as archive_length and warns on standard error.
  std::filesystem::resize_file(portal_path(), length + 4000);  // zeros after the last block
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json);
    std::vector<std::string> args = {"info", portal_path()};
    if (json) args.push_back("--json");
    const Captured r = run(args);
    EXPECT_EQ(r.status, common::kExitOk);
    EXPECT_NE(r.out.find(json ? "\"archive_length\": " + std::to_string(length + 4000)
                              : "archive_length:   " + std::to_string(length + 4000) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "quillmoor-dat: warning: the header's file_size (" + std::to_string(length) +
                         ") is not the archive's length (" + std::to_string(length + 4000) + ")\n");
  }
}

// An archive that shrinks while a command reads it (here, right after it
// was opened): an error report that names the archive and says how it
// changed, never a signal.
TEST_F(DatToolTest, AnArchiveThatShrinksWhileReadGivesAReportNamingIt) {
  const std::uint64_t length = std::filesystem::file_size(portal_path());
  // The hook cuts the archive to 400 bytes, enough for the header only. Each command then fails
  // its next read, and the report adds the length before and after.
  const Hooks shrink{[&] { std::filesystem::resize_file(portal_path(), 400); }};  // the header, no more
  const std::string changed =
      portal_path() + " changed while it was read (it had " + std::to_string(length) + " bytes, now 400)";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"cat", portal_path(), "0x01000001"},
       "",
       "Error: fetch file 0x01000001 from " + portal_path() +
           "\n\nCaused by:\n    IO error: failed to fill whole buffer\n\nHint: " + changed + "\n"},
      {{"show", portal_path(), "0x12000002"},
       "",
       "Error: fetch file 0x12000002 from " + portal_path() +
           "\n\nCaused by:\n    IO error: failed to fill whole buffer\n\nHint: " + changed + "\n"},
      {{"ls", portal_path(), "--kind", "12"},
       "0x12000002 " + std::string(10 - std::to_string(stored_size(kScene)).size(), ' ') +
           std::to_string(stored_size(kScene)) + " 0x00000000 stored\n",
       "Error: " + portal_path() + " changed while it was read\n\nCaused by:\n    it had " + std::to_string(length) +
           " bytes, now 400\n"},
      {{"info", portal_path()},
       "",
       "Error: walk the directory\n\nCaused by:\n    IO error: failed to fill whole buffer\n\nHint: " + changed + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // The hook truncates the archive, so it is written again before each case.
    ASSERT_TRUE(authoring::write_archive(portal_path(), portal_).ok());
    // Passes the hook as the extra argument, so the truncation happens inside the command's run.
    const Captured r =
        test_support::capture([&](std::FILE* out, std::FILE* err) { return run_dat_tool(c.args, out, err, shrink); });
    EXPECT_EQ(r.status, common::kExitFailure);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// kBrokenGfx is chosen the GfxObj reader by its id and fails with the short read of its 10 bytes.
TEST_F(DatToolTest, FileThatDoesNotParsePrintsTheReadersError) {
  const Captured r = run({"show", portal_path(), "0x01000009"});
  EXPECT_EQ(r.status, common::kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Error: parse 0x01000009 as GfxObj\n\nCaused by:\n", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("failed to fill whole buffer"), std::string::npos) << r.err;

  // Forcing a reader that does not fit fails the same way.
  const Captured forced = run({"show", cell_path(), "0107FFFF", "--as", "info"});
  EXPECT_EQ(forced.status, common::kExitFailure);
  EXPECT_EQ(forced.err.rfind("Error: parse 0x0107FFFF as LandblockInfo\n\nCaused by:\n", 0), 0u) << forced.err;

  // This graphics object is too short for the terrain reader: still, its
  // id tells first that it is no terrain (as for a long one, see
  // dat_tool_sample_world_test.cc).
  const Captured gfx_as_terrain = run({"show", portal_path(), "0x01000001", "--as", "terrain"});
  EXPECT_EQ(gfx_as_terrain.status, common::kExitFailure);
  EXPECT_EQ(gfx_as_terrain.out, "");
  EXPECT_EQ(gfx_as_terrain.err,
            "Error: parse 0x01000001 as CellLandblock\n\nCaused by:\n    the record's id 0x01000001 is not an id "
            "of a CellLandblock: not a file of that kind\n");
}

// Forcing the reader show would choose anyway must give the same output as not forcing it.
TEST_F(DatToolTest, EveryReaderForcedOnAFileOfItsKindReadsIt) {
  struct Case {
    std::string archive;
    const char* id;
    const char* as;
  };
  const Case cases[] = {
      {portal_path(), "13000000", "region"}, {portal_path(), "12000002", "scene"}, {portal_path(), "02000001", "setup"},
      {portal_path(), "01000001", "gfx"},    {cell_path(), "0107FFFF", "terrain"}, {cell_path(), "0107FFFE", "info"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.as);
    const Captured forced = run({"show", c.archive, c.id, "--as", c.as});
    EXPECT_EQ(forced.status, common::kExitOk) << forced.err;
    EXPECT_EQ(forced.out, run({"show", c.archive, c.id}).out);
  }
}

// Each case's fragments must appear in the given order. at moves past each match, so a later
// fragment found only before an earlier one fails.
TEST_F(DatToolTest, ShowChoosesTheReaderByArchiveAndId) {
  struct Case {
    std::string archive;
    std::string id;
    std::vector<std::string> fragments;  // in this order in the output
  };
  const Case cases[] = {
      {portal_path(),
       "13000000",
       {"\"id\": \"0x13000000\"", "\"name\": \"Fixture \\\"Vale\\\"\"", "\"land_height_table\": [0.25,"}},
      {portal_path(), "0x12000002", {"\"objects\": [", "\"obj_id\": \"0x01000001\"", "\"frequency\": 0.5"}},
      {portal_path(),
       "0x02000001",
       {"\"parts\": [\"0x01000001\"]", "\"locations_a\": {}", "\"linked_ids\": [null,null,null,null,null]"}},
      // Vertices by numeric id, 1 2 10; the stored -0 stays -0.
      {portal_path(),
       "0x01000001",
       {"\"1\": {", "\"origin\": [1,0.5,-0]", "\"2\": {", "\"10\": {", "\"physics_bsp\": null"}},
      // In the cell archive the low 16 bits decide, whatever the kind byte.
      {cell_path(), "0107FFFF", {"\"id\": \"0x0107FFFF\"", "\"terrain\": [2049,2049,", "\"height\": [7,7,"}},
      {cell_path(),
       "0107FFFE",
       {"\"num_cells\": 3",
        "\"restriction_tables\": {\n    \"0x00000004\": \"0x00000006\",\n    \"0x00000030\": \"0x00000005\"\n  }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const Captured r = run({"show", c.archive, c.id});
    ASSERT_EQ(r.status, common::kExitOk) << r.err;
    EXPECT_EQ(r.err, "");
    // at is advanced only on a match, so one missing fragment does not hide the checks of the
    // rest.
    std::size_t at = 0;
    for (const std::string& fragment : c.fragments) {
      const std::size_t found = r.out.find(fragment, at);
      EXPECT_NE(found, std::string::npos) << fragment << "\n" << r.out;
      if (found != std::string::npos) at = found + fragment.size();
    }
    // Every parse fills maps with fresh seeds; the text stays the same.
    EXPECT_EQ(run({"show", c.archive, c.id}).out, r.out);
  }
}

// An archive the readers read whatever its block size: verify warns about
// the size first, then checks every file as usual; warnings alone exit 0.
TEST_F(DatToolTest, VerifyWarnsBeforeTheProblemsAndExitsOneOnlyForProblems) {
  authoring::ArchiveOptions options;
  // With 4096-byte blocks every file fits in one block, so the archive reads the same once the
  // header's block size is made larger.
  options.block_size = 4096;  // every file in one block, read alike at any larger size
  const std::string portal = (dir_ / "portal-4096.dat").string();
  ASSERT_TRUE(authoring::write_archive(portal, portal_, options).ok());
  const Captured usual = run({"verify", portal});
  const Captured usual_json = run({"verify", portal, "--json"});
  ASSERT_EQ(usual.status, common::kExitFailure);
  ASSERT_EQ(usual.out.rfind("0x01000009 GfxObj: ", 0), 0u) << usual.out;

  // The same archive with the largest block size a header can give.
  const auto huge_blocks = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const std::uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Overwrites only the header's block_size with 0xFFFFFFFF, which verify prints as 4294967295.
    ASSERT_EQ(std::fseek(f, 0x144, SEEK_SET), 0);  // the header's block_size
    ASSERT_EQ(std::fwrite(bytes, 1, 4, f), 4u);
    std::fclose(f);
  };
  huge_blocks(portal);
  const std::string warning = "block size 4294967295 is outside the usual 5..1048576";
  const Captured text = run({"verify", portal});
  EXPECT_EQ(text.status, common::kExitFailure);
  EXPECT_EQ(text.err, "");
  // The warning comes first and the per-file lines are unchanged, so the status stays 1 only
  // because of kBrokenGfx.
  EXPECT_EQ(text.out, "warning: " + warning + "\n" + usual.out);
  const Captured json = run({"verify", portal, "--json"});
  EXPECT_EQ(json.status, common::kExitFailure);
  EXPECT_EQ(json.out, "{\"warning\":\"" + warning + "\"}\n" + usual_json.out);
  // With one or three threads the report is the same text, in the same order.
  for (const char* threads : {"1", "3"}) EXPECT_EQ(run({"verify", portal, "--threads", threads}).out, text.out);

  const std::string cell = (dir_ / "cell-4096.dat").string();
  ASSERT_TRUE(authoring::write_archive(cell, cell_, options).ok());
  huge_blocks(cell);
  // The cell archive has no broken file, so the warning alone leaves status 0 and the summary
  // counts 0 problems.
  const Captured sound = run({"verify", cell});
  EXPECT_EQ(sound.status, common::kExitOk);
  EXPECT_EQ(sound.out, "warning: " + warning + "\ncell archive, 2 files checked (terrain 1, info 1); 0 problems\n");
}

}  // namespace
}  // namespace quillmoor::dat_tool
