// quillmoor-bake on the sample world the generator writes: the ring's
// lines are twinrun's on any number of threads, in any bake order and to
// any output; exact lines keep every bit; the digest hashes what --out
// writes; the map is complete.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

#include "apps/bake_tool/bake_tool.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/test_support/sample_world.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/landblock_list.h"
#include "quillmoor/world_bake/line_file.h"
#include "quillmoor/world_bake/placement_line.h"
#include "quillmoor/world_bake/stream_line.h"
#include "quillmoor/world_bake/world.h"

namespace quillmoor::bake_tool {
namespace {

using test_support::Captured;

class ToolsOnSampleWorldTest : public test_support::SampleWorldSuite {
 protected:
  // quillmoor-bake on the sample world with `args`, with no environment
  // and no fallbacks.
  static Captured bake(std::vector<std::string> args) {
    args.insert(args.begin(), {"--portal", portal(), "--cell", cell()});
    return test_support::capture([&](std::FILE* out, std::FILE* err) {
      return run_bake_tool(
          args, [](const char*) { return std::optional<std::string>(); }, world_bake::ArchiveFallbacks{}, out, err);
    });
  }
};

TEST_F(ToolsOnSampleWorldTest, RingBakeEqualsTwinrunsRunOnAnyNumberOfThreads) {
  const world_bake::RunResult reference = [] {
    auto p = dat::DatDatabase::open(portal());
    auto c = dat::DatDatabase::open(cell());
    auto bytes = p->get_file(dat::kRegionFileId);
    dat::BinReader reader(*bytes);
    auto region = dat::Region::unpack(reader);
    return world_bake::bake_ring_to_lines(*region, *p, *c, world_bake::ring_landblocks());
  }();
  std::string stream;
  for (const auto& entry : reference) {
    for (const auto& line : entry.lines) stream += world_bake::stream_line(entry.landblock, line) + "\n";
  }
  ASSERT_GT(stream.size(), 100000u);

  for (const char* threads : {"1", "2", "3"}) {
    SCOPED_TRACE(threads);
    const Captured r = bake({"A3AE-AFBA", "--threads", threads});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == stream);

    const auto dir = *dir_ / (std::string("files-") + threads);
    ASSERT_EQ(bake({"A3AE-AFBA", "--threads", threads, "--out", dir.string()}).status, 0);
    for (const auto& entry : reference) {
      std::string content;
      for (const auto& line : entry.lines) content += line + "\n";
      char name[32];
      std::snprintf(name, sizeof name, "0x%04X.scenery.jsonl", entry.landblock);
      EXPECT_TRUE(test_support::read_file(dir / name) == content) << name;
    }
  }
}

// The ring holds one landblock without terrain and one whose terrain the
// world breaks on purpose: --strict names both and exits 1, after the
// lines a bake without it writes.
TEST_F(ToolsOnSampleWorldTest, StrictRingBakeNamesTheLandblocksWithoutUsableTerrain) {
  const Captured lenient = bake({"A3AE-AFBA", "--no-progress"});
  const Captured strict = bake({"A3AE-AFBA", "--no-progress", "--strict"});
  EXPECT_EQ(lenient.status, common::kExitOk);
  EXPECT_EQ(strict.status, common::kExitFailure);
  EXPECT_TRUE(strict.out == lenient.out);
  EXPECT_EQ(strict.err, lenient.err +
                            "quillmoor-bake: --strict: exit status 1: 2 LBs without terrain or with unreadable "
                            "terrain: 0xA5B0, 0xA7B3\n");
}

TEST_F(ToolsOnSampleWorldTest, EveryLandblockBakesTheSameOnOneAndTwoThreads) {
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
  EXPECT_LT(text.size(), 3u << 20);
  const auto at = r.err.find("unreadable), ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t placements = std::stoul(r.err.substr(at + 13));
  std::size_t circles = 0;
  for (std::size_t p = text.find("<circle cx"); p != std::string::npos; p = text.find("<circle cx", p + 1)) ++circles;
  // One mark per placement, plus one per model in the legend.
  EXPECT_GT(circles, placements);
  EXPECT_LT(circles, placements + 21);
  EXPECT_NE(text.find("<g id=\"footprints\""), std::string::npos);
  EXPECT_NE(text.find("<g id=\"roads\""), std::string::npos);
}

class ExactBakeTest : public ToolsOnSampleWorldTest {
 protected:
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the last line has no line feed";
    return lines;
  }
};

// The number after "key": in a line, read back as a float.
float read_float(const std::string& line, const char* key) {
  const std::string head = std::string("\"") + key + "\":";
  const auto at = line.find(head);
  if (at == std::string::npos) {
    ADD_FAILURE() << key << " missing in " << line;
    return 0.0f;
  }
  const char* begin = line.data() + at + head.size();
  const char* end = line.data() + line.size();
  float value = 0.0f;
  const auto parsed = std::from_chars(begin, end, value);
  EXPECT_EQ(parsed.ec, std::errc()) << line;
  EXPECT_TRUE(*parsed.ptr == ',' || *parsed.ptr == '}') << line;
  return value;
}

TEST_F(ExactBakeTest, ExactLinesReadBackToThePlacementsBits) {
  test_support::TempDir out("exact-out");
  const Captured baked =
      bake({"--all", "--exact", "--out", out.path().string(), "--digest", (out / "digest").string()});
  ASSERT_EQ(baked.status, 0) << baked.err;

  auto portal_db = dat::DatDatabase::open(portal());
  auto cell_db = dat::DatDatabase::open(cell());
  ASSERT_TRUE(portal_db.ok() && cell_db.ok());
  auto region = world_bake::load_region(*portal_db);
  ASSERT_TRUE(region.ok());
  const std::vector<std::uint16_t> ids = world_bake::landblocks_with_terrain(*cell_db);
  ASSERT_GT(ids.size(), 100u);

  world_bake::SceneCache scenes;
  world_bake::MeshCache meshes;
  const std::vector<std::string> digest = lines_of(test_support::read_file(out / "digest"));
  ASSERT_EQ(digest.size(), ids.size() + 1);
  std::size_t placements = 0, bits_checked = 0;
  std::string run_lines;  // the landblock lines without their stages
  for (std::size_t n = 0; n < ids.size(); ++n) {
    const std::uint16_t id = ids[n];
    SCOPED_TRACE(id);
    const auto bake_result = world_bake::bake_one_landblock(*region, *portal_db, *cell_db, scenes, meshes, id, false);
    const std::string file = test_support::read_file(out / world_bake::line_file_name(id));
    const std::vector<std::string> lines = lines_of(file);
    ASSERT_EQ(lines.size(), bake_result.placements.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const scenery_bake::SceneryPlacement& p = bake_result.placements[i];
      const struct {
        const char* key;
        float value;
      } fields[] = {{"x", p.x},   {"y", p.y},   {"z", p.z},   {"qw", p.qw},
                    {"qx", p.qx}, {"qy", p.qy}, {"qz", p.qz}, {"scale", p.scale}};
      for (const auto& f : fields) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(read_float(lines[i], f.key)), std::bit_cast<std::uint32_t>(f.value))
            << f.key << " in " << lines[i];
        ++bits_checked;
      }
      // Everything but the numbers is the six-decimal line's.
      const std::string fixed = world_bake::placement_line(p);
      EXPECT_EQ(lines[i].substr(0, 26), fixed.substr(0, 26));
      EXPECT_EQ(lines[i].substr(lines[i].find(",\"source_cell_x\"")), fixed.substr(fixed.find(",\"source_cell_x\"")));
    }
    placements += lines.size();
    // The digest hashes exactly the file's bytes, and gives the digests of
    // the bake's stages after them.
    char expected[128];
    std::snprintf(expected, sizeof expected, "{\"landblock\":\"0x%04X\",\"lines\":%zu,\"sha256\":\"%s\"", id,
                  lines.size(), compare::sha256_hex(file).c_str());
    EXPECT_EQ(digest[n].rfind(std::string(expected) + ",\"stages\":{\"terrain\":\"", 0), 0u) << digest[n];
    run_lines += std::string(expected) + "}\n";
  }
  EXPECT_GT(placements, 1000u);
  EXPECT_EQ(bits_checked, placements * 8);
  // The totals: counts, the hash of the landblock lines above without
  // their stages (the output's alone), then the format, the height mode and
  // the provenance.
  const std::string& totals = digest.back();
  EXPECT_EQ(totals.rfind("{\"landblocks\":" + std::to_string(ids.size()) + ",\"lines\":" + std::to_string(placements) +
                             ",\"run_sha256\":\"" + compare::sha256_hex(run_lines) +
                             "\",\"format\":\"exact\",\"heights\":\"triangle-plane\",\"compiler\":",
                         0),
            0u)
      << totals;
  for (const char* key : {"\"target\":", "\"optimisation\":", "\"march\":", "\"libc\":\"glibc ", "\"cpu_fma\":",
                          "\"cpu_avx2\":", "\"cpu_avx512f\":", "\"portal_bytes\":", "\"cell_bytes\":"}) {
    EXPECT_NE(totals.find(key), std::string::npos) << key;
  }
}

// Every order of baking, every number of threads and every output gives
// the same exact bytes as one thread in id order.
TEST_F(ExactBakeTest, OrderThreadsAndOutputsGiveTheSameBytes) {
  const Captured reference = bake({"A3AE-A6B3", "--exact", "--stream", "-"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  ASSERT_GT(reference.out.size(), 1000u);
  EXPECT_EQ(reference.out.rfind("{\"landblock\":\"0x", 0), 0u);
  const std::vector<std::vector<std::string>> variations = {
      {"--bake-order", "reverse"},
      {"--bake-order", "shuffle:7"},
      {"--bake-order", "shuffle:7", "--threads", "3"},
      {"--threads", "2"},
  };
  for (const auto& variation : variations) {
    std::vector<std::string> args = {"A3AE-A6B3", "--exact", "--stream", "-"};
    args.insert(args.end(), variation.begin(), variation.end());
    SCOPED_TRACE(variation[1]);
    const Captured got = bake(args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, reference.out);
  }
  // The six-decimal lines in another bake order are twinrun's.
  EXPECT_EQ(bake({"A3AE-A6B3", "--bake-order", "shuffle:3"}).out, bake({"A3AE-A6B3"}).out);
}

}  // namespace
}  // namespace quillmoor::bake_tool
