// The inspector on the sample world the generator writes: every file
// listed and shown, the files broken on purpose named by verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "apps/dat_tool/dat_tool.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/directory_stats.h"
#include "quillmoor/dat/record.h"
#include "quillmoor/test_support/sample_world.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/worldgen/world.h"

namespace quillmoor::dat_tool {
namespace {

using test_support::Captured;

// Runs the tool on the sample world's portal and cell archives, which the suite provides along
// with the scratch directory dir_.
class ToolsOnSampleWorldTest : public test_support::SampleWorldSuite {
 protected:
  // Runs the tool with args and captures its status, standard output and standard error in one
  // Captured.
  static Captured dat(const std::vector<std::string>& args) {
    return test_support::capture([&](std::FILE* out, std::FILE* err) { return run_dat_tool(args, out, err); });
  }
};

// verify names exactly the files the generator breaks on purpose, one line
// each, and exits 1; its summary counts the files by kind.
TEST_F(ToolsOnSampleWorldTest, VerifyNamesExactlyTheDeliberatelyBrokenFiles) {
  for (const std::string& archive : {portal(), cell()}) {
    SCOPED_TRACE(archive);
    auto db = dat::DatDatabase::open(archive);
    ASSERT_TRUE(db.ok());
    std::vector<std::string> broken;
    // Builds the expected list from the archive itself: every file the generator marks broken, as
    // hex_id text such as "0x01000009".
    for (const auto& [id, entry] : db->entries()) {
      if (worldgen::is_deliberately_broken(id)) broken.push_back(common::hex_id(id));
    }
    // Sorting the text gives id order, and verify must print its problem lines in that same order
    // for the checks below to line up.
    std::sort(broken.begin(), broken.end());
    // An empty list would let the checks pass without testing anything.
    ASSERT_FALSE(broken.empty());

    const Captured r = dat({"verify", archive});
    EXPECT_EQ(r.status, common::kExitFailure);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One line per broken file, plus the summary line.
    ASSERT_EQ(lines.size(), broken.size() + 1) << r.out;
    for (std::size_t i = 0; i < broken.size(); ++i) {
      // hex_id gives 10 characters, so the first 11 are the id and the space after it.
      EXPECT_EQ(lines[i].substr(0, 11), broken[i] + " ") << lines[i];
      EXPECT_NE(lines[i].find("failed to fill whole buffer"), std::string::npos) << lines[i];
    }
    // The summary gives the file count and then per-kind counts in parentheses. "problem" without
    // a trailing "s" matches one problem or many.
    const std::string count = std::to_string(db->file_count()) + " files checked (";
    EXPECT_NE(lines.back().find(count), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("; " + std::to_string(broken.size()) + " problem"), std::string::npos);

    const Captured json = dat({"verify", archive, "--json"});
    EXPECT_EQ(json.status, common::kExitFailure);
    // rfind with position 0 is a prefix test: the first JSON line must be the object for the
    // smallest broken id.
    EXPECT_EQ(json.out.rfind("{\"id\":\"" + broken[0] + "\",\"what\":", 0), 0u) << json.out;
  }
  // Bytes of no archive: a header that says nothing sensible, and no directory to read.
  const auto noise = *dir_ / "noise.dat";
  // Every header field is four 'q' bytes, so the block size, the file_size and the root node all
  // read the same value. That value is reported as a warning and two problems, none of them fatal.
  std::ofstream(noise) << std::string(1000, 'q');
  const Captured r = dat({"verify", noise.string()});
  EXPECT_EQ(r.status, common::kExitFailure);
  // The warning is not counted: three lines of findings, "2 problems".
  EXPECT_EQ(r.out,
            "warning: block size 1903260017 is outside the usual 5..1048576\n"
            "archive header: file_size says 1903260017 bytes, the file has 1000\n"
            "archive directory node 0x71717171: more nodes than the archive can hold\n"
            "cell archive, 0 files checked; 2 problems\n");
  // Too short for a header: not an archive.
  std::ofstream(noise) << std::string(100, 'q');
  // 100 bytes end before the header at 0x140, so verify stops at once with "not an archive".
  EXPECT_EQ(dat({"verify", noise.string()}).out,
            "not an archive: " + noise.string() + ": the file has 100 bytes, too few for the header at 0x140\n");
}

// A graphics object long enough for the terrain reader (which allows
// trailing bytes) is still refused as a terrain: its own id is no terrain's.
TEST_F(ToolsOnSampleWorldTest, ForcedReaderChecksTheRecordsId) {
  auto db = dat::DatDatabase::open(portal());
  ASSERT_TRUE(db.ok());
  std::optional<std::uint32_t> long_gfx;
  for (const auto& [id, entry] : db->entries()) {
    auto bytes = db->get_file(id);
    // Keeps the last graphics object, kind byte 0x01, that is not broken and is over 300 bytes
    // long.
    if ((id >> 24) == 0x01 && !worldgen::is_deliberately_broken(id) && bytes.ok() && bytes->size() > 300) long_gfx = id;
  }
  ASSERT_TRUE(long_gfx.has_value());
  const Captured r = dat({"show", portal(), common::hex_id(*long_gfx), "--as", "terrain"});
  EXPECT_EQ(r.status, common::kExitFailure);
  EXPECT_EQ(r.out, "");
  // The terrain reader checks the record's own id before its length, so the error is about the id,
  // not a short read.
  EXPECT_EQ(r.err, "Error: parse " + common::hex_id(*long_gfx) +
                       " as CellLandblock\n\nCaused by:\n    the record's id " + common::hex_id(*long_gfx) +
                       " is not an id of a CellLandblock: not a file of that kind\n");
}

// For each archive: info and directory_stats agree on the file count, ls --json prints one line
// per file, and show reads every file that has a reader, except the ones broken on purpose.
TEST_F(ToolsOnSampleWorldTest, InspectorListsAndShowsEveryFile) {
  for (const std::string& archive : {portal(), cell()}) {
    SCOPED_TRACE(archive);
    auto db = dat::DatDatabase::open(archive);
    ASSERT_TRUE(db.ok());
    const Captured info = dat({"info", archive});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("file_count:       " + std::to_string(db->file_count()) + "\n"), std::string::npos);
    auto stats = dat::directory_stats(*db);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->entries, db->file_count());

    const Captured ls = dat({"ls", archive, "--json"});
    ASSERT_EQ(ls.status, 0);
    EXPECT_EQ(static_cast<std::size_t>(std::count(ls.out.begin(), ls.out.end(), '\n')), db->file_count());

    // The reader for an id depends on which archive it is in, so record_kind_for is told whether
    // this is the portal archive.
    const bool is_portal = archive == portal();
    std::size_t shown = 0, broken = 0;
    for (const auto& entry : sorted_entries(*db, std::nullopt)) {
      // Files with no reader are skipped; show would only suggest --as for them.
      if (!dat::record_kind_for(entry.id, is_portal)) continue;
      char id[16];
      // Eight uppercase digits without "0x", the form show accepts as it stands.
      std::snprintf(id, sizeof id, "%08X", entry.id);
      SCOPED_TRACE(id);
      const Captured show = dat({"show", archive, id});
      if (worldgen::is_deliberately_broken(entry.id)) {
        ++broken;
        EXPECT_EQ(show.status, 1);
        // A broken file fails to parse, and the report names its id and the reader tried.
        EXPECT_EQ(show.err.rfind(std::string("Error: parse 0x") + id + " as ", 0), 0u) << show.err;
      } else {
        ++shown;
        EXPECT_EQ(show.status, 0) << show.err;
        // A readable file's JSON starts with its own id.
        EXPECT_EQ(show.out.rfind(std::string("{\n  \"id\": \"0x") + id + "\"", 0), 0u);
      }
    }
    EXPECT_GT(shown, 10u);
    // The world breaks exactly two files, so both archives together must give two failures here.
    EXPECT_EQ(broken, 2u);  // the files the world breaks on purpose
  }
}

}  // namespace
}  // namespace quillmoor::dat_tool
