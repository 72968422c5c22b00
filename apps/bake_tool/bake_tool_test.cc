/*
 * Exercises the quillmoor-bake command line end to end: parse_options on its own, then
 * run_bake_tool through the BakeToolTest fixture. The fixture writes a small portal and cell
 * archive into a temporary folder, and it captures the exit status, standard output and standard
 * error of each run. The fixture's run prepends the two archive paths unless a test passes an
 * environment, so tests that name their own archives pass a dummy variable. Hooks let a test act
 * at points inside a run, here to change an archive while it is being read. The last tests call
 * render_map and the colour helpers of svg_map directly on hand-built MapTile values.
 */
#include "apps/bake_tool/bake_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "apps/bake_tool/svg_map.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/test_support/write_failure.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/placement_line.h"
#include "quillmoor/world_bake/stream_line.h"
#include "quillmoor/world_bake/world.h"

namespace quillmoor::bake_tool {
namespace {

using test_support::Captured;
using test_support::kExampleLandblock;
using test_support::kExampleLine;

TEST(ParseOptionsTest, Errors) {
  // Each case is one rejected command line and a fragment its error must contain; the match is a
  // substring search, so a short fragment such as "no landblocks" covers a longer message.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The --threads cases pin both ends of the accepted range 1..256: 0 and 257 fail, as do a
  // negative value and a value with trailing text. An id such as Z9B4 is rejected as not a
  // landblock id.
  const Case cases[] = {
      {{}, "no landblocks: give ids, ranges or --all"},
      {{"--slope"}, "no landblocks"},
      {{"--all", "A9B4"}, "--all excludes a list of landblocks"},
      {{"A9B4", "--out", "d", "--stream", "-"}, "--out and --stream exclude each other"},
      {{"A9B4", "--threads"}, "--threads needs a value"},
      {{"A9B4", "--threads", "0"}, "--threads takes a whole number from 1 to 256, not '0'"},
      {{"A9B4", "--threads", "-2"}, "not '-2'"},
      {{"A9B4", "--threads", "2x"}, "not '2x'"},
      {{"A9B4", "--threads", "257"}, "not '257'"},
      {{"A9B4", "--map"}, "--map needs a value"},
      {{"A9B4", "--frob"}, "unknown option --frob"},
      {{"Z9B4"}, "'Z9B4' is not a landblock id"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failure with the case's fragment, since the loop otherwise reports
    // only the line of the assertion.
    SCOPED_TRACE(c.message);
    auto o = parse_options(c.args);
    ASSERT_FALSE(o.ok());
    EXPECT_NE(o.error().find(c.message), std::string::npos) << o.error();
  }
  // After the failures, one line that mixes every flag must parse: --no-progress sets progress to
  // ProgressMode::kOff and --threads 4 becomes the unsigned 4.
  auto o = parse_options({"--all", "--slope", "--threads", "4", "--map", "m.svg", "--no-progress"});
  ASSERT_TRUE(o.ok());
  EXPECT_TRUE(o->all && o->slope);
  EXPECT_EQ(o->threads, 4u);
  EXPECT_EQ(o->map, "m.svg");
  EXPECT_EQ(o->progress, ProgressMode::kOff);
}

// The example world of twinrun's tests: one landblock that bakes to one
// placement, one whose terrain is cut short, and one with a building.
class BakeToolTest : public ::testing::Test {
 protected:
  // This is the landblock whose terrain SetUp cuts to 250 bytes so that it no longer parses; the
  // tests expect it to be reported as unreadable, not as missing.
  static constexpr std::uint16_t kTruncated = 0xA9B5;

  void SetUp() override {
    test_support::ArchiveFixture cell = test_support::example_cell();
    // Builds a full terrain for 0xA9B5 and truncates the bytes before storing them under its
    // terrain file id, so the cell archive has a record for it that fails to parse. 0xA9B6 gets no
    // record, which is what the tests call without terrain.
    auto truncated = authoring::write_cell_landblock(test_support::example_terrain(kTruncated));
    truncated.resize(250);
    cell.files[dat::terrain_file_id(kTruncated)] = truncated;
    // Tests may also call SetUp again to rewrite both archives after a case has altered them on
    // disk.
    test_support::example_portal().write(dir_ / "portal.dat");
    cell.write(dir_ / "cell.dat");
  }

  // Runs the tool with args and captures its status and both streams. An empty env means the
  // fixture's archives are passed as --portal and --cell ahead of args. Any non-empty env, even
  // {"unused", ""}, suppresses that, so the test's own flags or the named variables decide the
  // archives.
  Captured run(std::vector<std::string> args, std::map<std::string, std::string> env = {}, const Hooks& hooks = {}) {
    if (env.empty())
      args.insert(args.begin(), {"--portal", (dir_ / "portal.dat").string(), "--cell", (dir_ / "cell.dat").string()});
    return test_support::capture([&](std::FILE* out, std::FILE* err) {
      return run_bake_tool(
          args,
          [&](const char* name) -> std::optional<std::string> {
            // This is the environment lookup the tool is given: a name absent from env reads as
            // unset (nullopt), never as an empty string.
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
          },
          world_bake::ArchiveFallbacks{}, out, err, hooks);
    });
  }

  // The temporary folder holds portal.dat, cell.dat and every output a test asks for.
  test_support::TempDir dir_{"bake-tool"};
};

TEST_F(BakeToolTest, StreamsTwinrunsLinesWithTheLandblock) {
  // The range A9B4-A9B6 covers three ids: A9B4 bakes to the one example line, A9B5 has the
  // truncated terrain and A9B6 has none, so stdout holds a single stream line keyed by the
  // landblock.
  const Captured r = run({"A9B4-A9B6"});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  EXPECT_EQ(r.out, world_bake::stream_line(kExampleLandblock, kExampleLine) + "\n");
  // The warnings come before the summary, with missing terrain before unreadable terrain, each
  // naming a count and the ids. The summary ends with the height mode in parentheses, which is
  // triangle plane by default.
  EXPECT_EQ(r.err,
            "quillmoor-bake: warning: no terrain in the cell archive for 1 LB: 0xA9B6\n"
            "quillmoor-bake: warning: terrain unreadable for 1 LB: 0xA9B5\n"
            "quillmoor-bake: baked 3 LBs (1 without terrain, 1 unreadable), 1 placements (triangle plane)\n");
}

TEST_F(BakeToolTest, WritesOneFilePerLandblock) {
  const auto out = dir_ / "out";  // the last folder is created, named with or without a final slash
  // 0101 has no terrain in the fixture; with --out each landblock still gets its own file, named
  // by its id in uppercase hex.
  const Captured r = run({"A9B4", "A9B5", "0101", "--out", out.string() + "/"});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  EXPECT_EQ(test_support::file_names(out),
            (std::vector<std::string>{"0x0101.scenery.jsonl", "0xA9B4.scenery.jsonl", "0xA9B5.scenery.jsonl"}));
  // With --out nothing goes to stdout.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test_support::read_file(out / "0xA9B4.scenery.jsonl"), std::string(kExampleLine) + "\n");
  // Without terrain, or with terrain that does not parse: an empty file.
  EXPECT_EQ(test_support::read_file(out / "0xA9B5.scenery.jsonl"), "");
  // This file is checked for existence and size zero, not read, so a missing file is told apart
  // from an empty one.
  EXPECT_TRUE(std::filesystem::exists(out / "0x0101.scenery.jsonl"));
  EXPECT_EQ(std::filesystem::file_size(out / "0x0101.scenery.jsonl"), 0u);
}

// A digest, alone, is the only output: the lines it hashes go nowhere else.
TEST_F(BakeToolTest, DigestAloneWritesOnlyTheDigest) {
  const auto digest = dir_ / "a.digest";
  // A9B5 is included so the digest has a second landblock record even though its terrain is
  // unreadable.
  const Captured r = run({"A9B4", "A9B5", "--digest", digest.string()});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string text = test_support::read_file(digest);
  // rfind(prefix, 0) == 0 tests that the text starts with prefix. The first record names the
  // landblock, its line count and the SHA-256 of its lines including their newlines, then opens a
  // stages object whose contents are not checked.
  EXPECT_EQ(text.rfind("{\"landblock\":\"0xA9B4\",\"lines\":1,\"sha256\":\"" +
                           compare::sha256_hex(std::string(kExampleLine) + "\n") + "\",\"stages\":{\"terrain\":\"",
                       0),
            0u)
      << text;
  // Counting newlines shows that each record is one line: A9B4, A9B5 and a final totals line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // two landblocks and the totals
}

TEST_F(BakeToolTest, AllMeansEveryLandblockWithTerrain) {
  // --all takes the list from the cell archive, so A9B6, which has no terrain record, is never
  // attempted; --stream sends the lines to a file instead of stdout.
  const Captured r = run({"--all", "--stream", (dir_ / "all.jsonl").string()});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  // Only the unreadable warning appears and the count without terrain is 0, which is the
  // difference from the explicit range A9B4-A9B6.
  EXPECT_EQ(r.err,  // A9B4, A9B5
            "quillmoor-bake: warning: terrain unreadable for 1 LB: 0xA9B5\n"
            "quillmoor-bake: baked 2 LBs (0 without terrain, 1 unreadable), 1 placements (triangle plane)\n");
  EXPECT_EQ(test_support::read_file(dir_ / "all.jsonl"),
            world_bake::stream_line(kExampleLandblock, kExampleLine) + "\n");
}

// On sloped ground the two height modes give other heights, and --slope
// writes the lines of the bake's own bilinear-with-slope mode.
TEST_F(BakeToolTest, SlopeModeIsTheBakesOtherHeightMode) {
  // The sloped fixtures are written beside the flat ones; their terrain is not flat, so the two
  // height modes can give different heights.
  test_support::sloped_portal().write(dir_ / "sloped-portal.dat");
  test_support::sloped_cell().write(dir_ / "sloped-cell.dat");
  auto world = world_bake::World::open(dir_ / "sloped-portal.dat", dir_ / "sloped-cell.dat");
  ASSERT_TRUE(world.ok());
  // The expected output is built from World::bake directly: each placement becomes a stream line
  // keyed by the landblock, in bake order.
  const auto lines_of = [&](bool slope) {
    std::string text;
    for (const auto& p : world->bake(kExampleLandblock, slope).placements) {
      text += world_bake::stream_line(kExampleLandblock, world_bake::placement_line(p)) + "\n";
    }
    return text;
  };
  const std::vector<std::string> archives = {"--portal", (dir_ / "sloped-portal.dat").string(), "--cell",
                                             (dir_ / "sloped-cell.dat").string(), "A9B4"};
  // The dummy environment keeps run from prepending the flat fixture archives, so the sloped
  // archives named in archives are used.
  const Captured plane = run(archives, {{"unused", ""}});
  const Captured slope = run(
      [&] {
        auto args = archives;
        args.push_back("--slope");
        return args;
      }(),
      {{"unused", ""}});
  ASSERT_EQ(slope.status, common::kExitOk) << slope.err;
  ASSERT_EQ(plane.status, common::kExitOk) << plane.err;
  EXPECT_EQ(slope.out, lines_of(true));
  EXPECT_EQ(plane.out, lines_of(false));
  // Without this check, the two equality checks would pass even on a world where the two modes
  // agree.
  EXPECT_NE(slope.out, plane.out);
  EXPECT_NE(slope.err.find("(bilinear with slope)"), std::string::npos);
}

TEST_F(BakeToolTest, ArchivesComeFromTheEnvironmentLikeTwinrun) {
  // There are no --portal or --cell flags, so the paths come only from the two environment
  // variables.
  const Captured r = run({"A9B4"}, {{"QUILLMOOR_PORTAL_DAT", (dir_ / "portal.dat").string()},
                                    {"QUILLMOOR_CELL_DAT", (dir_ / "cell.dat").string()}});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  EXPECT_EQ(r.out, world_bake::stream_line(kExampleLandblock, kExampleLine) + "\n");

  // Only the portal variable is set, to a path that does not exist; the run fails with
  // kExitFailure and the report names client_portal.dat, not the path given.
  const Captured none = run({"A9B4"}, {{"QUILLMOOR_PORTAL_DAT", (dir_ / "missing.dat").string()}});
  EXPECT_EQ(none.status, common::kExitFailure);
  EXPECT_EQ(none.err, "Error: client_portal.dat not found in any candidate location\n");
}

TEST_F(BakeToolTest, FailuresPrintTheReport) {
  // A portal archive without the region file.
  test_support::ArchiveFixture empty;
  // The archive holds a single one-byte file and no file 0x13000000, so opening it succeeds and
  // the region fetch fails.
  empty.files[0x05000000] = {1};
  empty.write(dir_ / "no-region.dat");
  const Captured region =
      run({"--portal", (dir_ / "no-region.dat").string(), "--cell", (dir_ / "cell.dat").string(), "A9B4"},
          {{"unused", ""}});
  EXPECT_EQ(region.status, common::kExitFailure);
  // This is the shared tail of the report: a blank line, Caused by with the indented cause, then a
  // hint. The same text is expected for the swapped archives below.
  const std::string no_region =
      "\n\nCaused by:\n    File ID 13000000 not found in provider\n\nHint: this archive holds no region file: is it "
      "the cell archive? the portal archive holds 0x13000000\n";
  EXPECT_EQ(region.err, "Error: fetch Region 0x13000000 from " + (dir_ / "no-region.dat").string() + no_region);
  // The archives the wrong way round.
  const Captured swapped = run(
      {"--portal", (dir_ / "cell.dat").string(), "--cell", (dir_ / "portal.dat").string(), "A9B4"}, {{"unused", ""}});
  // Passing the cell archive as the portal gives the same report as the archive with no region
  // file, with the cell path named instead.
  EXPECT_EQ(swapped.status, common::kExitFailure);
  EXPECT_EQ(swapped.err, "Error: fetch Region 0x13000000 from " + (dir_ / "cell.dat").string() + no_region);

  // The archive's error once, not three times.
  const std::string nope = (dir_ / "nope.dat").string();
  // Only --portal is given and the environment is a dummy, so no cell archive is named; the
  // expected report holds one Caused by, so the open failure appears once.
  const Captured open = run({"--portal", nope, "A9B4"}, {{"unused", ""}});
  EXPECT_EQ(open.status, common::kExitFailure);
  EXPECT_EQ(open.err, "Error: open portal " + nope + "\n\nCaused by:\n    Failed to open file at " + nope +
                          ": No such file or directory (os error 2)\n");

  // Output that cannot be written: a directory where a file should go, a
  // file where a directory should go.
  std::filesystem::create_directories(dir_ / "taken.svg");
  // taken.svg is a directory, so writing the map there must fail. Only the start of the report is
  // checked, and the cause after Caused by is left free.
  const Captured map = run({"A9B4", "--map", (dir_ / "taken.svg").string()});
  EXPECT_EQ(map.status, common::kExitFailure);
  EXPECT_EQ(map.err.rfind("Error: write " + (dir_ / "taken.svg").string() + "\n\nCaused by:\n    ", 0), 0u) << map.err;
  // A plain one-byte file named plain is used as the --out folder, so creating that folder fails
  // with a create report.
  std::ofstream(dir_ / "plain").put('x');
  const Captured out = run({"A9B4", "--out", (dir_ / "plain").string()});
  EXPECT_EQ(out.status, common::kExitFailure);
  EXPECT_EQ(out.err.rfind("Error: create " + (dir_ / "plain").string() + "\n\nCaused by:\n    ", 0), 0u) << out.err;
  // Using the same directory as a stream file gives a write report, as it does for the map.
  const Captured stream = run({"A9B4", "--stream", (dir_ / "taken.svg").string()});
  EXPECT_EQ(stream.status, common::kExitFailure);
  EXPECT_EQ(stream.err.rfind("Error: write " + (dir_ / "taken.svg").string() + "\n\nCaused by:\n    ", 0), 0u)
      << stream.err;

  // Missing folders are named, never created.
  const auto nowhere = dir_ / "no-such" / "dir";
  // Each output flag points into two missing folders. The report names the file's parent folder as
  // missing, and it reports write for a file and create for the --out folder.
  struct Missing {
    std::vector<std::string> args;
    std::string report;
  };
  const Missing missing[] = {
      {{"A9B4", "--out", (nowhere / "x").string()},
       "Error: create " + (nowhere / "x").string() + "\n\nCaused by:\n    folder " + nowhere.string() +
           " does not exist\n"},
      {{"A9B4", "--stream", (nowhere / "s.jsonl").string()},
       "Error: write " + (nowhere / "s.jsonl").string() + "\n\nCaused by:\n    folder " + nowhere.string() +
           " does not exist\n"},
      {{"A9B4", "--map", (nowhere / "m.svg").string()},
       "Error: write " + (nowhere / "m.svg").string() + "\n\nCaused by:\n    folder " + nowhere.string() +
           " does not exist\n"},
  };
  for (const Missing& m : missing) {
    // args[2] is the flag, so the trace names --out, --stream or --map.
    SCOPED_TRACE(m.args[2]);
    const Captured r = run(m.args);
    EXPECT_EQ(r.status, common::kExitFailure);
    EXPECT_EQ(r.err, m.report);
    // This is checked after every case: no level of the missing path may have been created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "no-such"));
  }

  // --all on an archive without terrain (here the portal archive).
  const Captured all =
      run({"--portal", (dir_ / "portal.dat").string(), "--cell", (dir_ / "portal.dat").string(), "--all"},
          {{"unused", ""}});
  // The portal archive used as the cell archive has no terrain, so --all finds an empty list and
  // the run fails instead of succeeding with nothing baked.
  EXPECT_EQ(all.status, common::kExitFailure);
  EXPECT_EQ(all.err, "Error: --all: nothing to bake in " + (dir_ / "portal.dat").string() +
                         "\n\nCaused by:\n    the archive holds no terrain (is it a cell archive?)\n");

  // A usage error exits with kExitUsage, which is distinct from kExitFailure, and its message is
  // followed by a blank line and the usage text.
  const Captured usage = run({"A9B4", "--threads", "0"});
  EXPECT_EQ(usage.status, common::kExitUsage);
  EXPECT_EQ(usage.err.rfind("quillmoor-bake: --threads takes", 0), 0u);
  EXPECT_NE(usage.err.find("\n\nusage: quillmoor-bake"), std::string::npos);
  // --help writes kUsage to stdout and exits ok, while a usage error sends that text to stderr.
  const Captured help = run({"--help"});
  EXPECT_EQ(help.status, common::kExitOk);
  EXPECT_EQ(help.out, kUsage);
}

TEST_F(BakeToolTest, VersionAndHelp) {
  const Captured version = run({"--version"});
  EXPECT_EQ(version.status, common::kExitOk);
  // The version line is the program name, a space and kVersion; exactly two dots means a
  // three-part version number.
  EXPECT_EQ(version.out, std::string("quillmoor-bake ") + kVersion + "\n");
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '.'), 2);
  // -h is the short form and must give the same text as --help.
  const Captured help = run({"-h"});
  EXPECT_EQ(help.status, common::kExitOk);
  EXPECT_EQ(help.out, kUsage);
}

// --strict: the same output and warnings, then a last line that says why
// the exit status is 1.
TEST_F(BakeToolTest, StrictExitsOneWhenATerrainIsMissingOrUnreadable) {
  const std::string warnings =
      "quillmoor-bake: warning: no terrain in the cell archive for 1 LB: 0xA9B6\n"
      "quillmoor-bake: warning: terrain unreadable for 1 LB: 0xA9B5\n"
      "quillmoor-bake: baked 3 LBs (1 without terrain, 1 unreadable), 1 placements (triangle plane)\n";
  const Captured lenient = run({"A9B4-A9B6"});
  // The same range is run with and without --strict, so the two runs differ only by the flag.
  const Captured strict = run({"A9B4-A9B6", "--strict"});
  EXPECT_EQ(lenient.status, common::kExitOk);
  EXPECT_EQ(strict.status, common::kExitFailure);
  // --strict changes neither stdout nor the warnings; it adds only one final line and the failing
  // status.
  EXPECT_EQ(strict.out, lenient.out);
  EXPECT_EQ(lenient.err, warnings);
  // The strict line counts both kinds together, 1 unreadable plus 1 missing giving 2, and lists
  // the ids in order, A9B5 before A9B6.
  EXPECT_EQ(strict.err, warnings +
                            "quillmoor-bake: --strict: exit status 1: 2 LBs without terrain or with unreadable "
                            "terrain: 0xA9B5, 0xA9B6\n");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // A9B4 alone has no problems, so --strict passes. Either kind of problem alone fails the run,
  // with --out as with stdout, and --all fails on A9B5.
  const Case cases[] = {
      {{"A9B4", "--strict"}, common::kExitOk},
      {{"A9B6", "--strict"}, common::kExitFailure},
      {{"A9B5", "--strict", "--out", (dir_ / "strict").string()}, common::kExitFailure},
      {{"--all", "--strict", "--stream", (dir_ / "all.jsonl").string()}, common::kExitFailure},  // A9B5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run(c.args).status, c.status);
  }
  // The file for A9B5 is still created and empty, as it is without --strict.
  EXPECT_EQ(test_support::read_file(dir_ / "strict" / "0xA9B5.scenery.jsonl"), "");  // written all the same
}

// An archive whose length or modification time changes while the bake
// reads it (here, as the sink takes the first landblock) is named in a
// warning; --strict exits 1.
TEST_F(BakeToolTest, AnArchiveThatChangesDuringTheBakeIsNamed) {
  const auto portal = dir_ / "portal.dat", cell = dir_ / "cell.dat";
  // The length is taken once before the cases run. The grown case and its message rely on SetUp
  // restoring this length on every pass.
  const std::uint64_t portal_length = std::filesystem::file_size(portal);
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string warning;  // after "quillmoor-bake: warning: "
    std::string why;      // of the exit status with --strict
  };
  // There are two ways to change an archive: setting the cell's modification time back an hour,
  // and growing the portal by 100 bytes. Each message names what changed, and the size case gives
  // both lengths.
  const Case cases[] = {
      {"cell touched",
       [&] { std::filesystem::last_write_time(cell, std::filesystem::last_write_time(cell) - std::chrono::hours(1)); },
       cell.string() + " changed while it was read (its modification time changed)",
       "the cell archive changed while it was read"},
      {"portal grown", [&] { std::filesystem::resize_file(portal, portal_length + 100); },
       portal.string() + " changed while it was read (it had " + std::to_string(portal_length) + " bytes, now " +
           std::to_string(portal_length + 100) + ")",
       "the portal archive changed while it was read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool strict : {false, true}) {
      SCOPED_TRACE(strict);
      // This rewrites the archives, since the previous pass left one of them changed.
      SetUp();  // the archives as written
      bool changed = false;
      Hooks hooks;
      // taken runs as the sink takes each landblock. The flag makes the change happen once, on the
      // first call, before A9B4 is taken.
      hooks.taken = [&](std::uint16_t landblock) {
        if (changed) return;
        EXPECT_EQ(landblock, 0x0101);  // the first in id order: A9B4 is still to come
        c.change();
        changed = true;
      };
      // 0101 has no terrain, so it comes first and yields nothing. A9B4 still gives its one line
      // after the change, so output is unaffected and only the warning and the status show the
      // change.
      std::vector<std::string> args = {"A9B4", "0101"};
      if (strict) args.push_back("--strict");
      const Captured r = run(args, {}, hooks);
      EXPECT_TRUE(changed);
      EXPECT_EQ(r.out, world_bake::stream_line(kExampleLandblock, kExampleLine) + "\n");
      EXPECT_EQ(r.status, strict ? common::kExitFailure : common::kExitOk);
      // The archive warning comes after the terrain warning and before the summary. With --strict,
      // the final line names the missing landblock and the changed archive, joined by a semicolon.
      EXPECT_EQ(r.err,
                "quillmoor-bake: warning: no terrain in the cell archive for 1 LB: 0x0101\n"
                "quillmoor-bake: warning: " +
                    c.warning +
                    "\n"
                    "quillmoor-bake: baked 2 LBs (1 without terrain, 0 unreadable), 1 placements (triangle "
                    "plane)\n" +
                    (strict ? "quillmoor-bake: --strict: exit status 1: 1 LB without terrain or with unreadable "
                              "terrain: 0x0101; " +
                                  c.why + "\n"
                            : ""));
    }
  }
}

// An archive that shrinks once open: the landblocks whose terrain can no
// longer be read are named, and so is the archive; never a signal.
TEST_F(BakeToolTest, AnArchiveThatShrinksOnceOpenIsNamedNeverASignal) {
  const auto cell = dir_ / "cell.dat";
  const std::uint64_t length = std::filesystem::file_size(cell);
  Hooks hooks;
  // The file is cut to 400 bytes once the archives are open, so both terrain reads fail
  // afterwards.
  hooks.opened = [&] { std::filesystem::resize_file(cell, 400); };  // the header, no more
  // Two threads are used, and the run must still end with status ok and warnings, not a signal.
  const Captured r = run({"A9B4-A9B5", "--threads", "2"}, {}, hooks);
  EXPECT_EQ(r.status, common::kExitOk);
  EXPECT_EQ(r.out, "");
  // Without --strict, unreadable terrain and a changed archive are warnings only, so the status
  // stays ok with zero placements and nothing on stdout.
  EXPECT_EQ(r.err,
            "quillmoor-bake: warning: terrain unreadable for 2 LBs: 0xA9B4, 0xA9B5\n"
            "quillmoor-bake: warning: " +
                cell.string() + " changed while it was read (it had " + std::to_string(length) +
                " bytes, now 400)\n"
                "quillmoor-bake: baked 2 LBs (0 without terrain, 2 unreadable), 0 placements (triangle "
                "plane)\n");
}

// The region cannot be read from a portal archive that shrank once open:
// the report says that the archive changed.
TEST_F(BakeToolTest, AFailedReadOfAnArchiveThatChangedSaysSo) {
  const auto portal = dir_ / "portal.dat";
  const std::uint64_t length = std::filesystem::file_size(portal);
  Hooks hooks;
  // Here the portal is shrunk instead, so the region read fails outright. The hint that elsewhere
  // points at swapped archives is replaced by the change notice with both lengths.
  hooks.opened = [&] { std::filesystem::resize_file(portal, 400); };
  const Captured r = run({"A9B4"}, {}, hooks);
  EXPECT_EQ(r.status, common::kExitFailure);
  EXPECT_EQ(r.err, "Error: fetch Region 0x13000000 from " + portal.string() +
                       "\n\nCaused by:\n    IO error: failed to fill whole buffer\n\nHint: " + portal.string() +
                       " changed while it was read (it had " + std::to_string(length) + " bytes, now 400)\n");
}

TEST_F(BakeToolTest, ProgressBarOnRequest) {
  // --progress turns the bar on even though stderr is captured here.
  const Captured r = run({"A9B4-A9B5", "--progress", "--out", (dir_ / "p").string()});
  ASSERT_EQ(r.status, common::kExitOk);
  // Each update starts with a carriage return, so it overwrites the last one. The bar has 40
  // cells, so 1 of 2 landblocks gives 20 '#' and 20 '-'. A newline follows only the final update,
  // before the warnings.
  EXPECT_EQ(r.err,
            "\rquillmoor-bake: [####################--------------------] 1/2 LBs"
            "\rquillmoor-bake: [########################################] 2/2 LBs\n"
            "quillmoor-bake: warning: terrain unreadable for 1 LB: 0xA9B5\n"
            "quillmoor-bake: baked 2 LBs (0 without terrain, 1 unreadable), 1 placements (triangle plane)\n");
}

TEST_F(BakeToolTest, MapShowsWhatTheBakeDid) {
  const auto svg_path = dir_ / "map.svg";
  const Captured r = run({"A9B4-A9B5", "--map", svg_path.string()});
  ASSERT_EQ(r.status, common::kExitOk) << r.err;
  EXPECT_EQ(r.out, "");  // a map alone writes no lines
  const std::string svg = test_support::read_file(svg_path);
  // The file starts with the svg element and ends with its closing tag and a newline, so it was
  // written whole.
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
  // The one placement, at (110.870834, 82.002731) of landblock A9B4, which
  // is the lower of the two landblocks (y B4 below B5), north up.
  const std::string colour = model_colour(0);  // the only model, the first colour
  // As a worked example, y is flipped and A9B4 is the lower of two 192-unit rows, so cy = 2 × 192
  // − 82.002731 ≈ 302.0, while cx is 110.870834 rounded to 110.9. Marks of one model share a group
  // filled with its colour.
  EXPECT_NE(svg.find("<g fill=\"" + colour + "\">\n<circle cx=\"110.9\" cy=\"302.0\" r=\"5\"/>\n</g>"),
            std::string::npos)
      << svg;
  // The legend line is the model id, its kind, two spaces and the placement count.
  EXPECT_NE(svg.find("0x01000001 graphics object  1</text>"), std::string::npos);
  // The summary counts landblocks, those with terrain and placements; A9B5's unreadable terrain
  // does not count as terrain.
  EXPECT_NE(svg.find("2 landblocks (1 with terrain), 1 placements"), std::string::npos);
}

// Every file the tool writes appears whole or not at all: a run whose
// writes fail partway (no file may pass 100 bytes, so the first landblock's
// line or the map's header already fails) exits 1 and leaves only what was
// there before.
TEST_F(BakeToolTest, AWriteFailingPartwayLeavesNoHalfWrittenFile) {
  std::filesystem::create_directory(dir_ / "w");
  // A stream file is already present, and a failed run must leave it with its old contents.
  std::ofstream(dir_ / "w" / "old.jsonl") << "old stream\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"--stream", {"A9B4", "--stream", (dir_ / "w" / "old.jsonl").string()}},
      {"--map", {"A9B4-A9B5", "--map", (dir_ / "w" / "m.svg").string()}},
      {"--out", {"A9B4", "--out", (dir_ / "w" / "out").string()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The run has files capped at 100 bytes. The lambda adds 10 to the status unless the report
    // mentions File too large, so a run that succeeds, or fails for another reason, never equals
    // kExitFailure.
    const int status = test_support::exit_status_with_file_size_limit(100, [&] {
      const Captured r = run(c.args);
      return r.err.find("File too large") == std::string::npos ? 10 + r.status : r.status;
    });
    EXPECT_EQ(status, common::kExitFailure);
    EXPECT_EQ(test_support::read_file(dir_ / "w" / "old.jsonl"), "old stream\n");
    const auto names = test_support::file_names(dir_ / "w");
    // Only old.jsonl may remain, plus the out folder in the --out case, which may exist but must
    // be empty.
    EXPECT_TRUE(names == std::vector<std::string>{"old.jsonl"} ||
                names == (std::vector<std::string>{"old.jsonl", "out"}));
    if (std::filesystem::exists(dir_ / "w" / "out")) {
      EXPECT_TRUE(test_support::file_names(dir_ / "w" / "out").empty());
    }
  }
}

// Builds a terrain tile with every cell at the same height, the simplest input render_map takes.
world_bake::MapTile flat_tile(std::uint16_t lb, float height) {
  world_bake::MapTile t;
  t.landblock = lb;
  t.has_terrain = true;
  t.cell_height.fill(height);
  return t;
}

TEST(SvgMapTest, TerrainRowsJoinAndRoadsFootprintsAndMarksAppear) {
  world_bake::MapTile low = flat_tile(0x1010, 0.0f);
  // Bit x × 8 + y marks cell (x, y). Each cell is 24 units on a 192-unit landblock, so cells 2 and
  // 3 of row 0 span x 48 to 96 on the bottom row, y 168.
  low.road_cells = (std::uint64_t{1} << (2 * 8 + 0)) | (std::uint64_t{1} << (3 * 8 + 0));  // cells (2,0), (3,0)
  // The footprint is given as min x, min y, max x, max y, so it is drawn at x 10 with width 20 and
  // height 30, and its top is y = 192 − 50 = 142 after the flip.
  low.footprints.push_back({10.0f, 20.0f, 30.0f, 50.0f});
  low.footprints.push_back({INFINITY, INFINITY, -INFINITY, -INFINITY});  // a mesh of NaN points only: not drawn
  // These marks sit at (96, 96) and (0, 192); after the flip they land at cy 96 and cy 0.
  low.marks.push_back({96.0f, 96.0f, 0x01000001});
  low.marks.push_back({0.0f, 192.0f, 0x02000005});
  world_bake::MapTile high = flat_tile(0x1110, 100.0f);
  const world_bake::MapTile tiles[] = {low, high};
  // The title contains < and > so that escaping can be checked.
  const std::string svg = render_map(tiles, "test <map>");

  // Two landblocks side by side: each row of cells is one rectangle per
  // landblock, of the lowest and the highest shade.
  EXPECT_NE(svg.find("<rect x=\"0\" y=\"168\" width=\"192\" height=\"24\" fill=\"" + height_colour(0, 0, 100) + "\"/>"),
            std::string::npos)
      << svg;
  // The shade range is taken over all tiles together, 0 to 100, so the high tile at x 192 gets the
  // top of the ramp.
  EXPECT_NE(
      svg.find("<rect x=\"192\" y=\"168\" width=\"192\" height=\"24\" fill=\"" + height_colour(100, 0, 100) + "\"/>"),
      std::string::npos);
  // The two road cells of the bottom row join.
  EXPECT_NE(svg.find("<g id=\"roads\" fill=\"#8b5a2b\" fill-opacity=\"0.85\" shape-rendering=\"crispEdges\">\n"
                     "<rect x=\"48\" y=\"168\" width=\"48\" height=\"24\"/>\n</g>"),
            std::string::npos);
  EXPECT_NE(svg.find("<rect x=\"10.0\" y=\"142.0\" width=\"20.0\" height=\"30.0\"/>"), std::string::npos);
  // The footprint with infinite bounds is skipped entirely, so no inf text reaches the SVG.
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_NE(svg.find("<circle cx=\"96.0\" cy=\"96.0\" r=\"5\"/>"), std::string::npos);
  EXPECT_NE(svg.find("<circle cx=\"0.0\" cy=\"0.0\" r=\"5\"/>"), std::string::npos);
  EXPECT_NE(svg.find("test &lt;map&gt;"), std::string::npos);
  // A title longer than any buffer stays whole.
  const std::string long_title(2000, 'x');
  // The title ends with a marker after 2000 characters, so any truncation would lose |end.
  EXPECT_NE(render_map(tiles, long_title + "|end").find(long_title + "|end</text>"), std::string::npos);
  // Heights rounded, in the archive's units.
  EXPECT_NE(svg.find(">terrain height, in the archive's height units</text>"), std::string::npos);
  // The legend values 0 and 100 are the two tile heights, rounded.
  EXPECT_NE(svg.find(">0</text>"), std::string::npos);
  EXPECT_NE(svg.find(">100</text>"), std::string::npos);
  // The landblock ids: x 10 and 11 along the bottom, y 10 on the left.
  EXPECT_NE(svg.find(">10</text>\n<text"), std::string::npos);
  EXPECT_NE(svg.find(">11</text>"), std::string::npos);
  EXPECT_NE(svg.find(">landblock id XXYY: XX below, YY at the left</text>"), std::string::npos);
  // Models by id and kind.
  EXPECT_NE(svg.find(">0x01000001 graphics object  1</text>"), std::string::npos);
  // 0x02000005 is listed as a setup and 0x01000001 as a graphics object, each with a count of 1.
  EXPECT_NE(svg.find(">0x02000005 setup  1</text>"), std::string::npos);
}

// The eight models with most placements have a colour each; the rest share
// white and one line of the legend.
TEST(SvgMapTest, EightColoursThenTheRest) {
  world_bake::MapTile t = flat_tile(0x1010, 0.0f);
  for (std::uint32_t model = 0; model < 10; ++model) {
    // Model m gets 11 − m marks, from 11 for model 0 down to 2 for model 9, so rank order follows
    // model id.
    for (std::uint32_t k = 0; k <= 10 - model; ++k) t.marks.push_back({1.0f, 1.0f, 0x01000000 + model});
  }
  const world_bake::MapTile tiles[] = {t};
  const std::string svg = render_map(tiles, "ranks");
  // Ranks run from 0 to kModelColours inclusive, so the test sees every own colour plus the shared
  // one.
  for (std::size_t rank = 0; rank <= kModelColours; ++rank) {
    EXPECT_NE(svg.find("<g fill=\"" + model_colour(rank) + "\">"), std::string::npos) << rank;
  }
  EXPECT_NE(svg.find(">0x01000000 graphics object  11</text>"), std::string::npos);
  EXPECT_NE(svg.find(">0x01000007 graphics object  4</text>"), std::string::npos);
  // The ninth model by count gets no legend line of its own.
  EXPECT_EQ(svg.find("0x01000008 graphics object"), std::string::npos);
  // Models 8 and 9 fold into one legend line that counts both models and both sets of placements.
  EXPECT_NE(svg.find(">2 other models  5</text>"), std::string::npos);  // 3 + 2 placements
}

TEST(SvgMapTest, ColoursAreStableAndDistinct) {
  for (std::size_t a = 0; a <= kModelColours; ++a) {
    // Each colour is seven characters, a hash and six hex digits, as in the fill attributes.
    EXPECT_EQ(model_colour(a).size(), 7u);
    for (std::size_t b = 0; b < a; ++b) EXPECT_NE(model_colour(a), model_colour(b)) << a << " " << b;
  }
  // Every rank from kModelColours up maps to the same shared colour.
  EXPECT_EQ(model_colour(kModelColours), model_colour(kModelColours + 5));
  // For this id, model_name gives the hex id alone, with no kind.
  EXPECT_EQ(model_name(0x12000001), "0x12000001");
  // The ramp runs from dark green to light grey; a flat world is all low.
  EXPECT_EQ(height_colour(0, 0, 10), height_colour(-5, 0, 10));
  EXPECT_EQ(height_colour(10, 0, 10), height_colour(50, 0, 10));
  EXPECT_NE(height_colour(0, 0, 10), height_colour(10, 0, 10));
  // When min equals max, any height gets the low colour.
  EXPECT_EQ(height_colour(7, 3, 3), height_colour(3, 3, 3));
  // NaN is drawn as the lowest height.
  EXPECT_EQ(height_colour(NAN, 0, 10), height_colour(0, 0, 10));
}

TEST(SvgMapTest, LargeAreasAreSimplified) {
  std::vector<world_bake::MapTile> tiles;
  // One landblock more than kFullDetailLandblocks switches to the simplified drawing. Heights
  // cycle through 0 to 6 so neighbouring tiles differ, and every cell is a road.
  for (unsigned i = 0; i <= kFullDetailLandblocks; ++i) {
    world_bake::MapTile t = flat_tile(static_cast<std::uint16_t>(i), static_cast<float>(i % 7));
    t.road_cells = ~std::uint64_t{0};
    tiles.push_back(std::move(t));
  }
  // The first tile gets one mark more than kMaxMarks, so all circles are dropped and the legend
  // reports how many were left out.
  tiles[0].marks.assign(kMaxMarks + 1, world_bake::MapMark{1, 1, 0x01000001});
  const std::string svg = render_map(tiles, "big");
  EXPECT_EQ(svg.find("<circle cx=\"1.0\""), std::string::npos);
  EXPECT_NE(svg.find("placements left out (" + std::to_string(kMaxMarks + 1) + ")"), std::string::npos);
  EXPECT_NE(svg.find("roads not drawn at this size"), std::string::npos);
  // One rectangle per landblock column run, never per cell.
  EXPECT_EQ(svg.find("height=\"24\""), std::string::npos);
  // This bounds the output size for this many landblocks.
  EXPECT_LT(svg.size(), 400000u);
}

}  // namespace
}  // namespace quillmoor::bake_tool
