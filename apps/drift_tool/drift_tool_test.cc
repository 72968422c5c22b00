/*
 * Runs run_drift_tool end to end through test_support::capture, which hands it an out and an err
 * stream and returns the exit status together with what was written to each. Each test builds a
 * small World, a map from landblock id to placements, and writes it to a temp directory as
 * per-landblock line files, a landblock-led stream or a digest manifest. A copy is then changed by
 * one ulp, or by dropping, swapping or adding placements. The tests check the status, the text or
 * JSON report, or the SVG map. Exact and six-decimal lines are both written to show what each
 * format can reveal.
 */
#include "apps/drift_tool/drift_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>

#include "apps/drift_tool/drift_map.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/world_bake/line_file.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::drift_tool {
namespace {

using test_support::Captured;
using test_support::TempDir;

// Only obj_id and x depend on the index, each rising by 1 per index, so placements within a
// landblock differ and a swap or drop is visible. For example, index 10 gives obj_id 0x01000011
// and x 30.128170, and index 30 gives 0x01000025.
scenery_bake::SceneryPlacement placement(std::uint32_t index) {
  scenery_bake::SceneryPlacement p{};
  p.obj_id = 0x01000007 + index;
  p.x = 20.128170f + static_cast<float>(index);
  p.y = 25.419003f;
  p.z = 102.768471f;
  p.qw = 0.662447f;
  p.qz = 0.749109f;
  p.scale = 1.142768f;
  p.source_cell_x = index % 9;
  p.source_cell_y = 2;
  p.source_obj_idx = index;
  return p;
}

using World = std::map<std::uint16_t, std::vector<scenery_bake::SceneryPlacement>>;

// Three landblocks, one of them empty.
World sample() {
  World w;
  // Four placements (0..3) in 0xA9B4, 0xA9B5 present but empty, and two (10 and 11) in 0xAAB4: the
  // "3 LBs, 6 lines" of the summaries.
  for (std::uint32_t i = 0; i < 4; ++i) w[0xA9B4].push_back(placement(i));
  w[0xA9B5] = {};
  for (std::uint32_t i = 0; i < 2; ++i) w[0xAAB4].push_back(placement(10 + i));
  return w;
}

void write(const std::filesystem::path& file, const std::string& text) {
  // Binary mode writes "\n" untranslated, so the files hold exactly the rendered bytes; the
  // temporary stream is flushed and closed at the end of the statement.
  std::ofstream(file, std::ios::binary) << text;
}

std::string lines_of(const std::vector<scenery_bake::SceneryPlacement>& ps, world_bake::LineFormat format) {
  std::string s;
  // Every line, the last included, ends in "\n"; an empty landblock gives an empty file.
  for (const auto& p : ps) s += world_bake::render_placement(p, format) + "\n";
  return s;
}

// A directory of 0xXXXX.scenery.jsonl files.
std::string write_directory(const TempDir& dir, const std::string& name, const World& w, world_bake::LineFormat f) {
  const auto path = dir / name;
  std::filesystem::create_directories(path);
  // One file per landblock, empty ones included, so a directory (unlike a stream) names 0xA9B5
  // even with no lines.
  for (const auto& [id, ps] : w) write(path / world_bake::line_file_name(id), lines_of(ps, f));
  return path.string();
}

Captured drift(const std::vector<std::string>& args) {
  // The lambda forwards capture's two streams, so a test sees stdout and stderr apart along with
  // the status.
  return test_support::capture([&](std::FILE* out, std::FILE* err) { return run_drift_tool(args, out, err); });
}

TEST(DriftToolTest, OneUlpIsNamedWithItsLandblockAndField) {
  TempDir dir("drift");
  const World a = sample();
  World b = a;
  // nextafter toward 1e9f raises z by exactly one ulp, in the second placement of 0xAAB4.
  b[0xAAB4][1].z = std::nextafter(b[0xAAB4][1].z, 1e9f);
  const std::string exact_a = write_directory(dir, "a", a, world_bake::LineFormat::kExact);
  const std::string exact_b = write_directory(dir, "b", b, world_bake::LineFormat::kExact);

  // A second directory of the same world, so identical bakes give kExitOk and the one-line
  // summary.
  const Captured same = drift({exact_a, write_directory(dir, "a2", a, world_bake::LineFormat::kExact)});
  EXPECT_EQ(same.status, common::kExitOk) << same.err;
  EXPECT_EQ(same.out, "quillmoor-drift: same — 3 LBs, 6 lines identical\n");

  const Captured moved = drift({exact_a, exact_b});
  EXPECT_EQ(moved.status, common::kExitFailure) << moved.err;
  // Lines count from 1: the second line differs.
  EXPECT_NE(moved.out.find("LB 0xAAB4: 2 vs 2 lines\n  line 2:\n"), std::string::npos) << moved.out;
  // Exact lines print enough digits to tell the two floats apart, so the distance is a whole ulp
  // count, not a bound.
  EXPECT_NE(moved.out.find("    z: 102.76847 vs 102.76848 (1 ulp)\n"), std::string::npos) << moved.out;
  // 0xA9B4 did not change, so the report must not name it.
  EXPECT_EQ(moved.out.find("0xA9B4"), std::string::npos) << moved.out;
  EXPECT_NE(moved.out.find("  1 lines differ; 1 with other numbers, 0 only in A, 0 only in B, 0 moved; largest "
                           "distance 1 ulp\n"),
            std::string::npos)
      << moved.out;
  EXPECT_NE(moved.out.find("quillmoor-drift: DRIFT — 1 of 3 LBs, 1 of 6 lines drifted, largest distance 1 ulp\n"),
            std::string::npos)
      << moved.out;

  // Six decimals show that ulp of z (7.6e-6 at 102) only as a lower bound ...
  const Captured bound = drift({write_directory(dir, "f6a", a, world_bake::LineFormat::kFixed6),
                                write_directory(dir, "f6b", b, world_bake::LineFormat::kFixed6)});
  // At 102.77 one ulp (about 7.6e-6) exceeds the sixth decimal, so the digits differ. Rounding to
  // six places hides how many ulps lie between them, hence "at least".
  EXPECT_EQ(bound.status, common::kExitFailure);
  EXPECT_NE(bound.out.find("    z: 102.768471 vs 102.768478 (at least 1 ulp)\n"), std::string::npos) << bound.out;
  // ... and hide one of qz (6e-8 at 0.75) altogether.
  World c = a;
  // At 0.749 one ulp of qz is about 6e-8, far below 1e-6, so both six-decimal files print the same
  // digits and the run reports identical. The exact files that follow still catch it.
  c[0xA9B4][0].qz = std::nextafter(c[0xA9B4][0].qz, 1.0f);
  EXPECT_EQ(drift({write_directory(dir, "f6c", a, world_bake::LineFormat::kFixed6),
                   write_directory(dir, "f6d", c, world_bake::LineFormat::kFixed6)})
                .status,
            common::kExitOk);
  EXPECT_EQ(drift({exact_a, write_directory(dir, "exact_c", c, world_bake::LineFormat::kExact)}).status,
            common::kExitFailure);

  // JSON for machines.
  const Captured json = drift({"--json", exact_a, exact_b});
  EXPECT_EQ(json.status, common::kExitFailure);
  // JSON carries the same distance as the text, with at_least false because the lines were exact.
  EXPECT_NE(json.out.find("{\"field\":\"z\",\"a\":\"102.76847\",\"b\":\"102.76848\",\"distance\":{\"ulps\":1,"
                          "\"at_least\":false}}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"verdict\":\"drift\",\"landblocks\":3,\"drifted_landblocks\":1,"), std::string::npos);
  EXPECT_NE(json.out.find("\"first_line\":2,"), std::string::npos) << json.out;
}

// The map: one square per compared landblock at its place, green when
// identical, red the further it drifted; the title is the summary.
TEST(DriftToolTest, MapColoursEachLandblockByItsDrift) {
  TempDir dir("drift");
  const World a = sample();
  World b = a;
  b[0xAAB4][1].z = std::nextafter(b[0xAAB4][1].z, 1e9f);  // 1 ulp
  // Dropping placement 3 leaves a line only in A, which has no ulp distance and takes the red end
  // of the ramp.
  b[0xA9B4].pop_back();                                   // a placement gone: no distance
  const std::string exact_a = write_directory(dir, "a", a, world_bake::LineFormat::kExact);
  const std::string exact_b = write_directory(dir, "b", b, world_bake::LineFormat::kExact);
  const auto map = dir / "drift.svg";
  const Captured r = drift({"--map", map.string(), exact_a, exact_b});
  EXPECT_EQ(r.status, common::kExitFailure) << r.err;
  const std::string svg = test_support::read_file(map);
  ASSERT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << svg;
  // Finds the cell by its title, then searches backwards for the nearest fill attribute and takes
  // its seven #rrggbb characters; a landblock without a title yields "missing".
  const auto fill_of = [&](const char* id) {
    const auto at = svg.find(std::string("<title>") + id + "</title>");
    if (at == std::string::npos) return std::string("missing");
    const auto fill = svg.rfind("fill=\"", at);
    return svg.substr(fill + 6, 7);
  };
  EXPECT_EQ(fill_of("0xA9B5"), "#3caa50");  // identical (and empty)
  EXPECT_EQ(fill_of("0xA9B4"), "#f00028");  // drifted beyond a distance
  const std::string one_ulp = fill_of("0xAAB4");
  // Ramp colours keep red at f0 and blue at 28 while green falls; one ulp must not yet reach full
  // red.
  EXPECT_EQ(one_ulp.substr(0, 3), "#f0");  // 1 ulp: yellow, on the way to red
  EXPECT_NE(one_ulp, "#f00028");
  // 0xAAB5 lies within the grid spanned by the compared ids but is in neither input, so it gets no
  // titled cell.
  EXPECT_EQ(svg.find("0xAAB5"), std::string::npos);  // only what was compared
  EXPECT_NE(svg.find("quillmoor-drift: DRIFT — 2 of 3 LBs"), std::string::npos) << svg;
  // The ids on the axes, for a picture that has no hover titles: x A9 and
  // AA below, y B4 and B5 at the left.
  const std::string ids = svg.substr(svg.find("<g id=\"ids\""));
  // x is the high byte of the id, shown below; y is the low byte, shown at the left.
  for (const char* id : {">A9</text>", ">AA</text>", ">B4</text>", ">B5</text>", ">landblock id XXYY: XX below"}) {
    EXPECT_NE(ids.find(id), std::string::npos) << id;
  }
  // The legend shows every colour of the map: green, the ramp (yellow to
  // red), and the grey of AAB5, which neither input holds.
  const std::string legend = svg.substr(svg.find("<g id=\"legend\""));
  const std::size_t cells_at = svg.find("<g id=\"landblocks\"");
  // Only the landblocks group up to its first closing tag, so legend fills are not counted here.
  const std::string cells = svg.substr(cells_at, svg.find("</g>", cells_at) - cells_at);
  std::vector<std::string> fills = {"#d8d8d8"};  // the grid's own
  for (std::size_t at = cells.find("fill=\""); at != std::string::npos; at = cells.find("fill=\"", at + 1)) {
    fills.push_back(cells.substr(at + 6, 7));
  }
  // The grid grey plus three compared cells: 0xA9B5, 0xA9B4 and 0xAAB4.
  EXPECT_EQ(fills.size(), 4u);
  for (const std::string& fill : fills) {
    SCOPED_TRACE(fill);
    // A ramp colour (#f0, varying green, 28) need not appear as its own legend swatch; the
    // legend's gradient from #f0db28 to #f00028 covers it instead.
    const bool on_ramp = fill.substr(0, 3) == "#f0" && fill.substr(5) == "28";
    EXPECT_TRUE(legend.find("fill=\"" + fill + "\"") != std::string::npos ||
                (on_ramp && svg.find("<stop offset=\"0\" stop-color=\"#f0db28\"/>") != std::string::npos &&
                 svg.find("<stop offset=\"1\" stop-color=\"#f00028\"/>") != std::string::npos &&
                 legend.find("fill=\"url(#ramp)\"") != std::string::npos));
  }
  EXPECT_NE(legend.find(">in neither input</text>"), std::string::npos);
  // A map that cannot be written is an input error with the report.
  const Captured unwritable = drift({"--map", (dir / "no" / "such" / "drift.svg").string(), exact_a, exact_b});
  EXPECT_EQ(unwritable.status, common::kExitUsage);
  EXPECT_EQ(unwritable.err.rfind("Error: write " + (dir / "no" / "such" / "drift.svg").string(), 0), 0u)
      << unwritable.err;
}

// A summary longer than the grid is wide is wrapped, whole, within the
// picture; on a large grid the ids are spaced so that they do not overlap.
TEST(DriftMapTest, LongTitlesWrapAndIdsFit) {
  std::string title = "quillmoor-drift: DRIFT —";
  for (int i = 0; i < 30; ++i) title += " word" + std::to_string(i);
  std::vector<std::pair<std::uint16_t, double>> values;
  // 256 landblocks, x 0 to 255 with y fixed at 0x10, all with drift 0, make the grid as wide as it
  // gets.
  for (unsigned x = 0; x < 256; ++x) values.emplace_back(static_cast<std::uint16_t>(x << 8 | 0x10), 0.0);
  const std::string svg = drift_map_svg(values, title);
  // stod stops at the closing quote, giving the picture's width in pixels.
  const double width = std::stod(svg.substr(svg.find("width=\"") + 7));
  const std::size_t title_at = svg.find("<g id=\"title\"");
  const std::string head = svg.substr(title_at, svg.find("</g>", title_at) - title_at);
  std::string words;
  std::size_t lines = 0;
  for (std::size_t at = head.find("<text"); at != std::string::npos; at = head.find("<text", at + 1)) {
    const std::size_t open = head.find('>', at) + 1;
    const std::string line = head.substr(open, head.find("</text>", open) - open);
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so the em dash counts as one character.
    const auto characters = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
    // Estimated line width: an 8 px margin plus 13 px text at about 0.6 of its size per character;
    // each wrapped line must fit the picture.
    EXPECT_LE(8.0 + 13.0 * 0.6 * static_cast<double>(characters), width) << line;
    words += (words.empty() ? "" : " ") + line;
    ++lines;
  }
  EXPECT_GT(lines, 1u);
  // Joining the lines with single spaces gives back the whole title, so wrapping breaks only at
  // spaces and drops no word.
  EXPECT_EQ(words, title);
  // 256 columns of 3 px: every sixth id, 18 px apart.
  const std::string ids = svg.substr(svg.find("<g id=\"ids\""));
  // Labels appear every sixth column, so 00 and 06 are shown and 05 is not.
  EXPECT_NE(ids.find(">00</text>"), std::string::npos);
  EXPECT_NE(ids.find(">06</text>"), std::string::npos);
  EXPECT_EQ(ids.find(">05</text>"), std::string::npos);
}

TEST(DriftToolTest, StreamsDirectoriesAndFormatsCompareByPlacement) {
  TempDir dir("drift");
  const World a = sample();
  // A stream leaves out the empty landblock; six decimals against exact
  // compare what six decimals can tell.
  std::string stream;
  for (const auto& [id, ps] : a) {
    for (const auto& p : ps) {
      char head[32];
      // The head fits 32 bytes with its terminator. substr(1) drops the exact line's opening
      // brace, so "landblock" becomes the first key of the same object.
      std::snprintf(head, sizeof head, "{\"landblock\":\"0x%04X\",", id);
      stream += head + world_bake::placement_line_exact(p).substr(1) + "\n";
    }
  }
  write(dir / "a.jsonl", stream);
  const std::string fixed = write_directory(dir, "fixed", a, world_bake::LineFormat::kFixed6);
  // The stream has no line for the empty 0xA9B5 while the directory has an empty file. Exact
  // against six decimals still compares equal because six decimals is all the fixed side can show.
  const Captured same = drift({(dir / "a.jsonl").string(), fixed});
  EXPECT_EQ(same.status, common::kExitOk) << same.out << same.err;

  // A line dropped (the second), the last two swapped, one added elsewhere:
  // A 0 1 2 3 against B 0 3 2.
  World b = a;
  b[0xA9B4].erase(b[0xA9B4].begin() + 1);
  // After the erase 0xA9B4 holds 0 2 3; swapping indexes 1 and 2 gives 0 3 2. Placement 1 is then
  // only in A, one placement counts as moved, and none has other numbers.
  std::swap(b[0xA9B4][1], b[0xA9B4][2]);
  // placement(30) has obj_id 0x01000025, in a landblock that A holds empty, hence "0 vs 1 lines".
  b[0xA9B5].push_back(placement(30));
  const Captured changed =
      drift({(dir / "a.jsonl").string(), write_directory(dir, "b", b, world_bake::LineFormat::kExact)});
  EXPECT_EQ(changed.status, common::kExitFailure);
  EXPECT_NE(changed.out.find("LB 0xA9B4: 4 vs 3 lines\n  line 2:\n"), std::string::npos) << changed.out;
  EXPECT_NE(changed.out.find("  2 lines differ; 0 with other numbers, 1 only in A, 0 only in B, 1 moved\n"),
            std::string::npos)
      << changed.out;
  EXPECT_NE(changed.out.find("LB 0xA9B5: 0 vs 1 lines\n"), std::string::npos) << changed.out;
  EXPECT_NE(changed.out.find("    only in B: {\"obj_id\":\"0x01000025\""), std::string::npos) << changed.out;
}

TEST(DriftToolTest, DigestsAgainstOutputsAndEachOther) {
  TempDir dir("drift");
  const World a = sample();
  World b = a;
  // Lowers qz of the last placement of 0xA9B4 by one ulp; its digest then differs while the line
  // counts stay equal.
  b[0xA9B4][3].qz = std::nextafter(b[0xA9B4][3].qz, 0.0f);
  // One line per landblock with its line count and the sha256 of its exact lines, then a trailer
  // with totals, the line format and the compiler.
  const auto manifest = [&](const World& w, const std::string& compiler) {
    std::string s;
    for (const auto& [id, ps] : w) {
      std::vector<std::string> lines;
      for (const auto& p : ps) lines.push_back(world_bake::placement_line_exact(p));
      char head[64];
      // The 64-byte head holds the landblock, count and key prefix; the hash and closing quote are
      // appended after it.
      std::snprintf(head, sizeof head, "{\"landblock\":\"0x%04X\",\"lines\":%zu,\"sha256\":\"", id, lines.size());
      s += head + compare::lines_sha256(lines) + "\"}\n";
    }
    return s + "{\"landblocks\":3,\"lines\":6,\"run_sha256\":\"x\",\"format\":\"exact\",\"compiler\":\"" + compiler +
           "\"}\n";
  };
  write(dir / "a.digest", manifest(a, "g++ 12.2.0"));
  write(dir / "b.digest", manifest(b, "clang++ 14.0.6"));
  const std::string out_a = write_directory(dir, "a", a, world_bake::LineFormat::kExact);

  // The digest of A against A's own exact lines: every landblock hash matches, so same.
  const Captured same = drift({(dir / "a.digest").string(), out_a});
  EXPECT_EQ(same.status, common::kExitOk) << same.out << same.err;
  const Captured against_output = drift({(dir / "b.digest").string(), out_a});
  EXPECT_EQ(against_output.status, common::kExitFailure);
  // A digest against line files can still name the landblock whose hash differs, with both line
  // counts.
  EXPECT_NE(against_output.out.find("LB 0xA9B4: 4 vs 4 lines\n"), std::string::npos) << against_output.out;
  const Captured two = drift({(dir / "a.digest").string(), (dir / "b.digest").string()});
  EXPECT_EQ(two.status, common::kExitFailure);
  EXPECT_NE(two.out.find("provenance differs:\n  compiler: g++ 12.2.0 vs clang++ 14.0.6\n"), std::string::npos)
      << two.out;
  // Two digests hold only hashes, so the verdict names drifted landblocks without line detail;
  // differing compilers appear under provenance.
  EXPECT_NE(two.out.find("quillmoor-drift: DRIFT — 1 of 3 LBs drifted (by digest: no line detail)\n"),
            std::string::npos)
      << two.out;

  // A digest of exact lines cannot vouch for six-decimal ones.
  const Captured wrong =
      drift({(dir / "a.digest").string(), write_directory(dir, "f", a, world_bake::LineFormat::kFixed6)});
  // The manifest says exact, so six-decimal lines cannot be checked against it: an input error,
  // not drift.
  EXPECT_EQ(wrong.status, common::kExitUsage);
  EXPECT_EQ(wrong.err.rfind("Error: the digest ", 0), 0u) << wrong.err;
}

TEST(DriftToolTest, InputErrorsAndUsage) {
  TempDir dir("drift");
  // A line with only obj_id is not a full placement, so reading it fails with "Error: read".
  write(dir / "junk.jsonl", "{\"obj_id\":\"0x01000007\"}\n");
  std::filesystem::create_directories(dir / "empty");
  struct Case {
    std::vector<std::string> args;
    const char* err_start;
  };
  const Case cases[] = {
      {{(dir / "missing").string(), (dir / "junk.jsonl").string()}, "Error: no such file or directory: "},
      {{(dir / "junk.jsonl").string(), (dir / "junk.jsonl").string()}, "Error: read "},
      {{(dir / "empty").string(), (dir / "junk.jsonl").string()}, "Error: no 0xXXXX.scenery.jsonl files in "},
      {{(dir / "empty").string()}, "quillmoor-drift: give two inputs, A and B\n"},
      {{"--colour", "a", "b"}, "quillmoor-drift: unknown option --colour\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err_start);
    const Captured got = drift(c.args);
    // Every input or usage error, from a missing path to an unknown option, exits with kExitUsage.
    EXPECT_EQ(got.status, common::kExitUsage);
    EXPECT_EQ(got.err.rfind(c.err_start, 0), 0u) << got.err;
  }
  // --help is not an error, so it exits with kExitOk.
  EXPECT_EQ(drift({"--help"}).status, common::kExitOk);
}

// Two inputs without a landblock, in any form, compare nothing: an input
// error, not "same". One empty side against landblocks is drift.
TEST(DriftToolTest, InputsThatHoldNoLandblockAreAnInputError) {
  TempDir dir("drift");
  write(dir / "empty.jsonl", "");
  write(dir / "blank.jsonl", "\n\n");
  // A manifest whose trailer declares zero landblocks and has no landblock lines.
  write(dir / "empty.digest", "{\"landblocks\":0,\"lines\":0,\"run_sha256\":\"x\",\"format\":\"exact\"}\n");
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"empty.jsonl", "empty.jsonl"},
      {"empty.jsonl", "blank.jsonl"},
      {"empty.digest", "empty.digest"},
      {"empty.jsonl", "empty.digest"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " " + b);
    const Captured r = drift({(dir / a).string(), (dir / b).string()});
    EXPECT_EQ(r.status, common::kExitUsage);
    EXPECT_EQ(r.out, "");
    // The report puts the headline first, then a blank line, "Caused by:" and the cause indented
    // by four spaces; nothing goes to out.
    EXPECT_EQ(r.err, "Error: nothing to compare\n\nCaused by:\n    neither " + (dir / a).string() + " nor " +
                         (dir / b).string() + " holds a landblock\n");
  }
  const Captured one_side =
      drift({(dir / "empty.jsonl").string(), write_directory(dir, "a", sample(), world_bake::LineFormat::kExact)});
  // One empty side against real landblocks is drift, not an input error.
  EXPECT_EQ(one_side.status, common::kExitFailure) << one_side.err;
}

TEST(DriftToolTest, VersionAndHelp) {
  const Captured version = drift({"--version"});
  EXPECT_EQ(version.status, common::kExitOk);
  EXPECT_EQ(version.err, "");
  ASSERT_EQ(version.out.rfind("quillmoor-drift ", 0), 0u) << version.out;
  // Skips "quillmoor-drift " (16 characters) to leave the number and its newline.
  const std::string number = version.out.substr(16);
  EXPECT_EQ(number.find_first_not_of("0123456789.\n"), std::string::npos) << number;
  // Exactly two dots: three dot-separated numbers.
  EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << number;
  EXPECT_EQ(number.back(), '\n');
  const Captured help = drift({"-h"});
  EXPECT_EQ(help.status, common::kExitOk);
  // -h prints exactly kUsage, to out and not err.
  EXPECT_EQ(help.out, kUsage);
}

}  // namespace
}  // namespace quillmoor::drift_tool
