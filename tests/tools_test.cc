// The inspector and the general bake on the generated sample world.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "apps/bake_tool/bake_tool.h"
#include "apps/bake_tool/parallel_bake.h"
#include "apps/dat_tool/dat_tool.h"
#include "apps/twinrun/twinrun.h"
#include "apps/worldgen/world.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "tests/sample_world_fixture.h"

namespace quillmoor {
namespace {

using test_support::Captured;

// Adds dat(), which runs the inspector in process and captures its exit status, stdout and stderr,
// beside the suite's bake().
class ToolsOnSampleWorldTest : public SampleWorldSuite {
 protected:
  static Captured dat(const std::vector<std::string>& args) {
    return test_support::capture(
        [&](std::FILE* out, std::FILE* err) { return dat_tool::run_dat_tool(args, out, err); });
  }
};

// verify names exactly the files the generator breaks on purpose, one line
// each, and exits 1; its summary counts the files by kind.
TEST_F(ToolsOnSampleWorldTest, VerifyNamesExactlyTheDeliberatelyBrokenFiles) {
  for (const std::string& archive : {portal(), cell()}) {
    SCOPED_TRACE(archive);
    auto db = dat::DatDatabase::open(archive);
    ASSERT_TRUE(db.ok());
    // hex_id gives ten characters, "0x" and eight digits, so sorting these equal-length strings
    // puts them in numeric id order, the order verify is expected to list them in.
    std::vector<std::string> broken;
    for (const auto& [id, entry] : db->entries()) {
      if (worldgen::is_deliberately_broken(id)) broken.push_back(common::hex_id(id));
    }
    std::sort(broken.begin(), broken.end());
    ASSERT_FALSE(broken.empty());

    const Captured r = dat({"verify", archive});
    EXPECT_EQ(r.status, dat_tool::kExitError);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // One line per broken file, then one summary line.
    ASSERT_EQ(lines.size(), broken.size() + 1) << r.out;
    for (std::size_t i = 0; i < broken.size(); ++i) {
      // The first 11 characters are the ten-character id and the space after it.
      EXPECT_EQ(lines[i].substr(0, 11), broken[i] + " ") << lines[i];
      EXPECT_NE(lines[i].find("failed to fill whole buffer"), std::string::npos) << lines[i];
    }
    // The summary counts every file in the directory, not only the broken ones.
    const std::string count = std::to_string(db->file_count()) + " files checked (";
    EXPECT_NE(lines.back().find(count), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("; " + std::to_string(broken.size()) + " problem"), std::string::npos);

    const Captured json = dat({"verify", archive, "--json"});
    EXPECT_EQ(json.status, dat_tool::kExitError);
    // The JSON form must start with the object for the lowest broken id.
    EXPECT_EQ(json.out.rfind("{\"id\":\"" + broken[0] + "\",\"what\":", 0), 0u) << json.out;
  }
  // Bytes of no archive: a header that says nothing sensible, and no directory to read.
  const auto noise = *dir_ / "noise.dat";
  // Every header field is read from the filler bytes, so the block size, file_size and the
  // directory node all come out as 0x71717171 (1903260017). The summary counts 2 problems because
  // the block-size line is only a warning.
  std::ofstream(noise) << std::string(1000, 'q');
  const Captured r = dat({"verify", noise.string()});
  EXPECT_EQ(r.status, dat_tool::kExitError);
  EXPECT_EQ(r.out,
            "warning: block size 1903260017 is outside the usual 5..1048576\n"
            "archive header: file_size says 1903260017 bytes, the file has 1000\n"
            "archive directory node 0x71717171: more nodes than the archive can hold\n"
            "cell archive, 0 files checked; 2 problems\n");
  // Too short for a header: not an archive.
  std::ofstream(noise) << std::string(100, 'q');
  EXPECT_EQ(dat({"verify", noise.string()}).out,
            "not an archive: " + noise.string() + ": the file has 100 bytes, too few for the header at 0x140\n");
}

// A graphics object long enough for the terrain reader (which allows
// trailing bytes) is still refused as a terrain: its own id is no terrain's.
TEST_F(ToolsOnSampleWorldTest, ForcedReaderChecksTheRecordsId) {
  // Finds a portal file whose id has top byte 0x01, that is not broken and that is longer than 300
  // bytes; the loop keeps the last such id the directory yields.
  auto db = dat::DatDatabase::open(portal());
  ASSERT_TRUE(db.ok());
  std::optional<std::uint32_t> long_gfx;
  for (const auto& [id, entry] : db->entries()) {
    auto bytes = db->get_file(id);
    if ((id >> 24) == 0x01 && !worldgen::is_deliberately_broken(id) && bytes.ok() && bytes->size() > 300) long_gfx = id;
  }
  ASSERT_TRUE(long_gfx.has_value());
  // --as forces the terrain reader. The failure must come from the record's id check, reported as
  // a two-level error chain on stderr with nothing on stdout.
  const Captured r = dat({"show", portal(), common::hex_id(*long_gfx), "--as", "terrain"});
  EXPECT_EQ(r.status, dat_tool::kExitError);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: parse " + common::hex_id(*long_gfx) +
                       " as CellLandblock\n\nCaused by:\n    the record's id " + common::hex_id(*long_gfx) +
                       " is not an id of a CellLandblock: not a file of that kind\n");
}

TEST_F(ToolsOnSampleWorldTest, InspectorListsAndShowsEveryFile) {
  for (const std::string& archive : {portal(), cell()}) {
    SCOPED_TRACE(archive);
    auto db = dat::DatDatabase::open(archive);
    ASSERT_TRUE(db.ok());
    const Captured info = dat({"info", archive});
    ASSERT_EQ(info.status, 0) << info.err;
    // info's file_count, directory_stats' entry count and the number of lines from ls --json must
    // all equal the directory's file count.
    EXPECT_NE(info.out.find("file_count:       " + std::to_string(db->file_count()) + "\n"), std::string::npos);
    auto stats = dat::directory_stats(*db);
    ASSERT_TRUE(stats.ok());
    EXPECT_EQ(stats->entries, db->file_count());

    const Captured ls = dat({"ls", archive, "--json"});
    ASSERT_EQ(ls.status, 0);
    EXPECT_EQ(static_cast<std::size_t>(std::count(ls.out.begin(), ls.out.end(), '\n')), db->file_count());

    const bool is_portal = archive == portal();
    std::size_t shown = 0, broken = 0;
    for (const auto& entry : dat_tool::sorted_entries(*db, std::nullopt)) {
      // Only files that have a record kind can be shown; the rest are skipped.
      if (!dat_tool::record_kind_for(entry.id, is_portal)) continue;
      char id[16];
      // Eight uppercase hex digits without a prefix is the id form passed to show; the expected
      // output adds "0x" in front.
      std::snprintf(id, sizeof id, "%08X", entry.id);
      SCOPED_TRACE(id);
      const Captured show = dat({"show", archive, id});
      if (worldgen::is_deliberately_broken(entry.id)) {
        ++broken;
        EXPECT_EQ(show.status, 1);
        EXPECT_EQ(show.err.rfind(std::string("Error: parse 0x") + id + " as ", 0), 0u) << show.err;
      } else {
        ++shown;
        EXPECT_EQ(show.status, 0) << show.err;
        EXPECT_EQ(show.out.rfind(std::string("{\n  \"id\": \"0x") + id + "\"", 0), 0u);
      }
    }
    EXPECT_GT(shown, 10u);
    // Among the files with a record kind, exactly two per archive must be broken.
    EXPECT_EQ(broken, 2u);  // the files the world breaks on purpose
  }
}

TEST_F(ToolsOnSampleWorldTest, RingBakeEqualsTwinrunsRunOnAnyNumberOfThreads) {
  // The reference is built in process: the region from the portal archive and twinrun's ring,
  // baked into lines per landblock.
  const world_bake::RunResult reference = [] {
    auto p = dat::DatDatabase::open(portal());
    auto c = dat::DatDatabase::open(cell());
    auto bytes = p->get_file(dat::kRegionFileId);
    dat::BinReader reader(*bytes);
    auto region = dat::Region::unpack(reader);
    return world_bake::bake_ring_to_lines(*region, *p, *c, twinrun::ring_landblocks());
  }();
  std::string stream;
  // Stream output is stream_line for each line, with a line feed after each one, landblock by
  // landblock in reference order.
  for (const auto& entry : reference) {
    for (const auto& line : entry.lines) stream += bake_tool::stream_line(entry.landblock, line) + "\n";
  }
  ASSERT_GT(stream.size(), 100000u);

  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(threads);
    // A3AE-AFBA spans 0xAF - 0xA3 + 1 = 13 columns and 0xBA - 0xAE + 1 = 13 rows, the 13 x 13
    // ring.
    const Captured r = bake({"A3AE-AFBA", "--threads", threads});
    ASSERT_EQ(r.status, 0) << r.err;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two outputs of over 100 KB
    // each.
    EXPECT_TRUE(r.out == stream);

    const auto dir = *dir_ / (std::string("files-") + threads);
    ASSERT_EQ(bake({"A3AE-AFBA", "--threads", threads, "--out", dir.string()}).status, 0);
    for (const auto& entry : reference) {
      std::string content;
      for (const auto& line : entry.lines) content += line + "\n";
      char name[32];
      // With --out, each landblock goes to its own file named 0x%04X.scenery.jsonl, holding its
      // lines with no stream wrapping.
      std::snprintf(name, sizeof name, "0x%04X.scenery.jsonl", entry.landblock);
      EXPECT_TRUE(test_support::read_file(dir / name) == content) << name;
    }
  }
}

// A sink that stops (as after a failed write) ends the bake at once on
// any number of threads and in any bake order: it has seen exactly the
// landblocks up to its refusal, in list order, and no worker is left
// waiting.
TEST_F(ToolsOnSampleWorldTest, BakeStopsWhereTheSinkRefuses) {
  auto p = dat::DatDatabase::open(portal());
  auto c = dat::DatDatabase::open(cell());
  ASSERT_TRUE(p.ok() && c.ok());
  auto bytes = p->get_file(dat::kRegionFileId);
  dat::BinReader reader(*bytes);
  auto region = dat::Region::unpack(reader);
  ASSERT_TRUE(region.ok());
  const std::vector<std::uint16_t> ring = twinrun::ring_landblocks();
  using Order = bake_tool::BakeOrder;
  for (const Order order : {Order{}, Order{Order::Kind::kReverse, 0}, Order{Order::Kind::kShuffle, 5}}) {
    for (const unsigned threads : {1u, 2u, 3u, 16u}) {
      // The sink accepts while seen.size() < refusal, so it refuses the refusal-th landblock. For
      // example, at 40 it accepts 39 and refuses the 40th with 40 seen; at ring.size() it refuses
      // only the last.
      for (const std::size_t refusal : {std::size_t{1}, std::size_t{40}, ring.size()}) {
        SCOPED_TRACE(testing::Message() << bake_tool::bake_order_name(order) << ", " << threads
                                        << " threads, refusal at " << refusal);
        bake_tool::BakeSettings settings;
        settings.threads = threads;
        settings.order = order;
        std::vector<std::uint16_t> seen;
        bake_tool::bake_in_order(*region, *p, *c, ring, settings, [&](bake_tool::BakedLandblock&& baked) {
          seen.push_back(baked.landblock);
          return seen.size() < refusal;
        });
        // Whatever the order and thread count, the sink must have seen exactly the first refusal
        // landblocks of the list, in list order, and nothing after its refusal.
        EXPECT_EQ(seen, std::vector<std::uint16_t>(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(refusal)));
      }
    }
  }
}

TEST_F(ToolsOnSampleWorldTest, EveryLandblockBakesTheSameOnOneAndTwoThreads) {
  // Each mode is baked on one thread and on two, and both stdout and stderr must match byte for
  // byte.
  for (const char* mode : {"--slope", "--no-progress"}) {
    SCOPED_TRACE(mode);
    const Captured one = bake({"--all", mode, "--threads", "1"});
    const Captured two = bake({"--all", mode, "--threads", "2"});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    EXPECT_GT(one.out.size(), 100000u);
    EXPECT_TRUE(one.out == two.out);
    EXPECT_EQ(one.err, two.err);
  }
}

TEST_F(ToolsOnSampleWorldTest, RingMapIsSmallAndComplete) {
  const auto svg = *dir_ / "ring.svg";
  const Captured r = bake({"A3AE-AFBA", "--map", svg.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = test_support::read_file(svg);
  // 3u << 20 is 3 MiB (3145728 bytes).
  EXPECT_LT(text.size(), 3u << 20);
  const auto at = r.err.find("unreadable), ");
  ASSERT_NE(at, std::string::npos);
  // "unreadable), " is 13 characters; stoul reads the placement count that follows and stops at
  // the first non-digit.
  const std::size_t placements = std::stoul(r.err.substr(at + 13));
  std::size_t circles = 0;
  for (std::size_t p = text.find("<circle cx"); p != std::string::npos; p = text.find("<circle cx", p + 1)) ++circles;
  // One mark per placement, plus one per model in the legend.
  EXPECT_GT(circles, placements);
  // Each placement draws one circle and the legend adds between 1 and 20 more.
  EXPECT_LT(circles, placements + 21);
  EXPECT_NE(text.find("<g id=\"footprints\""), std::string::npos);
  EXPECT_NE(text.find("<g id=\"roads\""), std::string::npos);
}

}  // namespace
}  // namespace quillmoor
