// The exact lines and the digest of quillmoor-bake on the generated sample
// world, checked against the bake's placement records themselves.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>

#include "apps/bake_tool/bake_order.h"
#include "apps/bake_tool/bake_tool.h"
#include "apps/bake_tool/digest.h"
#include "apps/worldgen/world.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/world_bake/landblock_bake.h"
#include "quillmoor/world_bake/line_file.h"
#include "quillmoor/world_bake/placement_line.h"
#include "tests/sample_world_fixture.h"

namespace quillmoor {
namespace {

using test_support::Captured;

// Adds only line splitting to the sample-world suite; the archives and the bake() runner come from
// SampleWorldSuite.
class ExactBakeTest : public SampleWorldSuite {
 protected:
  // Splits on '\n' and drops each line feed, so "a\nb\n" gives {"a","b"} with start ending at 4,
  // the text's size. For "a\nb" the fragment "b" is dropped and start stops at 2, not 3, so the
  // missing final line feed is reported as a failure.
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
  // The quote before the key keeps "x": from matching inside "qx":. A missing key adds a failure
  // and returns 0 so the caller's bit comparison fails too.
  const std::string head = std::string("\"") + key + "\":";
  const auto at = line.find(head);
  if (at == std::string::npos) {
    ADD_FAILURE() << key << " missing in " << line;
    return 0.0f;
  }
  const char* begin = line.data() + at + head.size();
  const char* end = line.data() + line.size();
  float value = 0.0f;
  // from_chars reads the number; the next character must be ',' or '}', which proves the whole
  // number was consumed and not just a prefix of it.
  const auto parsed = std::from_chars(begin, end, value);
  EXPECT_EQ(parsed.ec, std::errc()) << line;
  EXPECT_TRUE(*parsed.ptr == ',' || *parsed.ptr == '}') << line;
  return value;
}

// Bakes every landblock with --exact through the tool, then bakes each one again in process and
// checks each line field by field against the in-memory placement, and each digest line against
// the file's bytes.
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
  const std::vector<std::uint16_t> ids = bake_tool::landblocks_with_terrain(*cell_db);
  ASSERT_GT(ids.size(), 100u);

  world_bake::SceneCache scenes;
  world_bake::MeshCache meshes;
  const std::vector<std::string> digest = lines_of(test_support::read_file(out / "digest"));
  // One digest line per landblock, plus the closing totals line.
  ASSERT_EQ(digest.size(), ids.size() + 1);
  std::size_t placements = 0, bits_checked = 0;
  for (std::size_t n = 0; n < ids.size(); ++n) {
    const std::uint16_t id = ids[n];
    SCOPED_TRACE(id);
    // Both caches live outside the loop and are shared by every landblock baked here.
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
        // Comparing bit patterns rather than floats makes this an exact round trip: a last-bit
        // difference, or 0 against -0, fails.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(read_float(lines[i], f.key)), std::bit_cast<std::uint32_t>(f.value))
            << f.key << " in " << lines[i];
        ++bits_checked;
      }
      // Everything but the numbers is the six-decimal line's.
      const std::string fixed = world_bake::placement_line(p);
      // Only the numbers may differ from placement_line's text: the first 26 characters and
      // everything from the source_cell_x field to the end must match it.
      EXPECT_EQ(lines[i].substr(0, 26), fixed.substr(0, 26));
      EXPECT_EQ(lines[i].substr(lines[i].find(",\"source_cell_x\"")), fixed.substr(fixed.find(",\"source_cell_x\"")));
    }
    placements += lines.size();
    // The digest hashes exactly the file's bytes.
    char expected[128];
    // The expected line holds the id as four uppercase hex digits, the line count, and the SHA-256
    // of the landblock file's exact bytes.
    std::snprintf(expected, sizeof expected, "{\"landblock\":\"0x%04X\",\"lines\":%zu,\"sha256\":\"%s\"}", id,
                  lines.size(), bake_tool::sha256_hex(file).c_str());
    EXPECT_EQ(digest[n], expected);
  }
  EXPECT_GT(placements, 1000u);
  // Each placement checks eight fields.
  EXPECT_EQ(bits_checked, placements * 8);
  // The totals: counts, the hash of the landblock lines above, then the
  // format, the height mode and the provenance.
  const std::string& totals = digest.back();
  const std::string manifest = test_support::read_file(out / "digest");
  // The manifest ends "...Ln\ntotals\n". Cutting totals.size() + 1 characters removes the totals
  // line and its own line feed, so landblock_part keeps every landblock line together with its
  // line feed.
  const std::string landblock_part = manifest.substr(0, manifest.size() - totals.size() - 1);
  // rfind(..., 0) == 0 tests that totals starts with this prefix.
  EXPECT_EQ(totals.rfind("{\"landblocks\":" + std::to_string(ids.size()) + ",\"lines\":" + std::to_string(placements) +
                             ",\"run_sha256\":\"" + bake_tool::sha256_hex(landblock_part) +
                             "\",\"format\":\"exact\",\"heights\":\"triangle-plane\",\"compiler\":",
                         0),
            0u)
      << totals;
  // For these keys only their presence is checked, not their values.
  for (const char* key : {"\"target\":", "\"optimisation\":", "\"march\":", "\"libc\":\"glibc ", "\"cpu_fma\":",
                          "\"cpu_avx2\":", "\"cpu_avx512f\":", "\"portal_bytes\":", "\"cell_bytes\":"}) {
    EXPECT_NE(totals.find(key), std::string::npos) << key;
  }
}

// Every order of baking, every number of threads and every output gives
// the same exact bytes as one thread in id order.
TEST_F(ExactBakeTest, OrderThreadsAndOutputsGiveTheSameBytes) {
  // The reference is the default order on the default thread count, with the stream written to
  // stdout through "-".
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
    // The trace shows only variation[1], so both shuffle:7 variations carry the same label.
    SCOPED_TRACE(variation[1]);
    const Captured got = bake(args);
    ASSERT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, reference.out);
  }
  // The six-decimal lines in another bake order are twinrun's.
  EXPECT_EQ(bake({"A3AE-A6B3", "--bake-order", "shuffle:3"}).out, bake({"A3AE-A6B3"}).out);
}

TEST(BakeOrderTest, ParsesAndPermutes) {
  struct Case {
    const char* text;
    const char* name;  // nullptr: a usage error
  };
  // A null name marks text that parse_bake_order must refuse: an empty or non-numeric seed, a
  // negative seed, or an unknown kind.
  const Case cases[] = {{"id", "id"},           {"reverse", "reverse"}, {"shuffle:42", "shuffle:42"},
                        {"shuffle:", nullptr},  {"shuffle:x", nullptr}, {"random", nullptr},
                        {"shuffle:-1", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto order = bake_tool::parse_bake_order(c.text);
    ASSERT_EQ(order.ok(), c.name != nullptr);
    if (!order.ok()) continue;
    // The parsed order prints back as the text it came from.
    EXPECT_EQ(bake_tool::bake_order_name(*order), c.name);
    std::vector<std::size_t> sequence = bake_tool::bake_sequence(50, *order);
    if (std::strcmp(c.text, "reverse") == 0) {
      EXPECT_EQ(sequence.front(), 49u);
    }
    if (std::strcmp(c.text, "shuffle:42") == 0) {
      EXPECT_EQ(sequence, bake_tool::bake_sequence(50, *order));
      // The same seed must repeat its sequence, and for these 50 items seed 43 must give a
      // different sequence.
      EXPECT_NE(sequence, bake_tool::bake_sequence(50, bake_tool::BakeOrder{bake_tool::BakeOrder::Kind::kShuffle, 43}));
    }
    // Once sorted, every sequence must equal 0..49, so each order is a permutation of the 50
    // indexes.
    std::sort(sequence.begin(), sequence.end());
    for (std::size_t i = 0; i < sequence.size(); ++i) EXPECT_EQ(sequence[i], i);
  }
}

}  // namespace
}  // namespace quillmoor
