/*
 * Tests the region writer against the region reader. Text fields are checked for their
 * windows-1252 bytes, length prefix and padding, and for texts whose bytes could look like a
 * byte-order mark. The sky section is checked for padding measured from the file start. A fully
 * filled region must read back, write back to the same bytes and fail to read at every shorter
 * length. The section mask must follow which optional sections are present.
 */
#include "quillmoor/authoring/region_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "quillmoor/dat/bin_reader.h"

namespace quillmoor::authoring {
namespace {

using dat::BinReader;

// Writes one text into a fresh writer, so the padding is measured from offset 0 and the result is
// the text's whole encoding.
std::vector<std::uint8_t> text_bytes(std::string_view utf8) {
  ByteWriter w;
  write_region_text(w, utf8);
  return std::move(w).bytes();
}

TEST(RegionWriterTest, TextsAreWindows1252WithPadding) {
  struct Case {
    std::string utf8;
    std::vector<std::uint8_t> bytes;
  };
  // Each expected encoding is a little-endian 16-bit count of windows-1252 bytes (not UTF-8
  // bytes), those bytes, then zeros up to a multiple of 4. For example, "ABC" is 2 + 3 = 5 bytes
  // padded to 8, "ab" is exactly 4, and the three UTF-8 bytes of the euro sign count as one stored
  // byte.
  const Case cases[] = {
      {"", {0x00, 0x00, 0x00, 0x00}},
      {"ABC", {0x03, 0x00, 'A', 'B', 'C', 0x00, 0x00, 0x00}},
      {"ab", {0x02, 0x00, 'a', 'b'}},
      {"\xE2\x82\xAC", {0x01, 0x00, 0x80, 0x00}},                      // euro sign -> 0x80
      {"caf\xC3\xA9", {0x04, 0x00, 'c', 'a', 'f', 0xE9, 0x00, 0x00}},  // e-acute -> 0xE9
      {"\xE2\x98\x83", {0x01, 0x00, '?', 0x00}},                       // no windows-1252 byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(text_bytes(c.utf8), c.bytes);
  }
}

// Texts whose windows-1252 bytes begin like a byte-order mark read back
// unchanged: the reader would drop the mark and decode the rest as UTF-8 or
// UTF-16.
TEST(RegionWriterTest, TextsThatBeginLikeAByteOrderMarkReadBack) {
  // The two literals on the FE FF line join into one case. The last case adds 70000 'a's after the
  // FF FE prefix, which overflows the 16-bit length.
  const std::string cases[] = {
      "\xC3\xAF\xC2\xBB\xC2\xBF",      // EF BB BF: the whole UTF-8 mark
      "\xC3\xAF\xC2\xBB\xC2\xBFname",  // EF BB BF, then more
      "\xC3\xBF\xC3\xBE",              // FF FE: UTF-16LE mark
      "\xC3\xBE\xC3\xBF"
      "ab\xE2\x82\xAC",                                       // FE FF: UTF-16BE mark, then a euro sign
      "\xC3\xAF\xC2\xBB",                                     // EF BB: no mark, stays windows-1252
      std::string(70000, 'a').insert(0, "\xC3\xBF\xC3\xBE"),  // cut to 65535 bytes
  };
  for (const std::string& text : cases) {
    // Only the first 16 bytes go into the trace, so the 70000-byte case does not flood failure
    // output.
    SCOPED_TRACE(text.substr(0, 16));
    const auto bytes = text_bytes(text);
    BinReader reader(bytes);
    auto read = dat::read_region_text(reader);
    ASSERT_TRUE(read.ok());
    // A text shorter than 0xFFFF bytes must come back whole. A longer one comes back as its first
    // 0xFFFF - 3 = 65532 UTF-8 bytes, which for the long case is the 4-byte prefix and 65528 'a's.
    const std::string expected = text.size() < 0xFFFF ? text : text.substr(0, 0xFFFF - 3);
    EXPECT_EQ(*read, expected);
    // The reader must also consume the trailing padding, or the next field in a file would start
    // at the wrong offset.
    EXPECT_EQ(reader.position(), bytes.size());
  }
  // Without the mark the bytes stay windows-1252.
  EXPECT_EQ(text_bytes("\xC3\xAF\xC2\xBB"), (std::vector<std::uint8_t>{0x02, 0x00, 0xEF, 0xBB}));
}

// If padding were measured from the section start instead, the 16 bytes would need none and the
// size would be 2 + 16 + 4 = 22, not 24.
TEST(RegionWriterTest, SkyAlignsRelativeToTheFileStart) {
  ByteWriter w;
  w.zeros(2);  // the section starts at 2
  write_sky_desc(w, dat::SkyDesc{});
  EXPECT_EQ(w.size(), 24u);  // 2 + 16, padded to 20, then the count
}

// Every section is filled with distinct values, so a field written in the wrong place or order
// shows up as a mismatch. Each height-table entry is twice its index, so entry 255 is 510.
dat::Region rich_region() {
  dat::Region r;
  r.id = 0x13000000;
  r.region_number = 9;
  r.version = 4;
  r.name = "Dal\xC3\xA9";  // "Dalé", 4 stored bytes
  for (std::size_t i = 0; i < 8; ++i) r.land_parameters.params[i] = 0x100 + static_cast<std::uint32_t>(i);
  for (int i = 0; i < 256; ++i) r.land_parameters.land_height_table.push_back(static_cast<float>(i) * 2.0f);
  r.game_time.base_value = 3.5;
  r.game_time.params = {1, 2, 3};
  r.game_time.label = "Time";
  r.game_time.times_of_day = {{0x11, true, "Dawn"}, {0x12, false, "Noon!"}};
  r.game_time.names = {"a", "bc", "def"};
  r.game_time.seasons = {{0x21, "Spring"}, {0x22, "Fall"}};
  r.section_mask = 0x80000000;  // unknown bit, kept; section bits follow presence
  dat::SkyDesc sky;
  sky.params = {0.5, -0.25};
  dat::DayGroup group;
  group.value = 0x31;
  group.name = "g";
  group.sky_entries.resize(2);
  group.sky_entries[1].params[8] = 0x39;
  dat::SkyTimeOfDay time;
  time.params[10] = 0x3B;
  time.time_entries.resize(3);
  time.time_entries[2].params[5] = 0x3C;
  group.times_of_day.push_back(time);
  sky.day_groups.push_back(group);
  r.sky_desc = sky;
  dat::SoundDesc sound;
  sound.ambient_descs.push_back({0x41, {dat::AmbientEntry{{1, 2, 3, 4, 5}}}});
  r.sound_desc = sound;
  dat::SceneDesc scenes;
  scenes.scene_types.push_back({0x51, {0x12000001, 0x12000002}});
  scenes.scene_types.push_back({0x52, {}});
  r.scene_desc = scenes;
  r.terrain_desc.terrain_types.push_back({"Grassland", 0x61, {0, 1}});
  r.terrain_desc.terrain_types.push_back({"", 0x62, {}});
  r.terrain_desc.value = 0x63;
  r.terrain_desc.terrain_tables.value = 0x64;
  r.terrain_desc.terrain_tables.pairs_1 = {dat::TerrainPair{{1, 2}}};
  r.terrain_desc.terrain_tables.pairs_3 = {dat::TerrainPair{{3, 4}}, dat::TerrainPair{{5, 6}}};
  r.terrain_desc.terrain_tables.entries.resize(1);
  r.terrain_desc.terrain_tables.entries[0].values[10] = 0x6B;
  r.region_misc = dat::RegionMisc{{7, 8, 9, 10, 11, 12}};
  return r;
}

TEST(RegionWriterTest, RoundTrip) {
  const dat::Region original = rich_region();
  const auto bytes = write_region(original);
  // Writing the same record twice must give identical bytes.
  EXPECT_EQ(bytes, write_region(original));  // deterministic

  BinReader reader(bytes);
  auto parsed = dat::Region::unpack(reader);
  ASSERT_TRUE(parsed.ok()) << parsed.error().message();
  EXPECT_EQ(reader.position(), bytes.size());
  // 0x213 holds the bits of the present sections (the mask test below shows 0x2 for scenes and
  // 0x200 for misc), and the unknown high bit survives unchanged.
  EXPECT_EQ(parsed->section_mask, 0x80000213u);
  EXPECT_EQ(parsed->name, original.name);
  // The floats are compared as bit patterns, so a value that changed representation would still
  // fail.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed->land_parameters.land_height_table[255]),
            std::bit_cast<std::uint32_t>(510.0f));
  EXPECT_EQ(parsed->game_time.times_of_day[1].name, "Noon!");
  EXPECT_FALSE(parsed->game_time.times_of_day[1].flag);
  EXPECT_EQ(parsed->game_time.names, original.game_time.names);
  EXPECT_EQ(parsed->game_time.seasons[1].name, "Fall");
  EXPECT_EQ(parsed->sky_desc->day_groups[0].times_of_day[0].time_entries[2].params[5], 0x3Cu);
  EXPECT_EQ(parsed->sound_desc->ambient_descs[0].entries[0].params[4], 5u);
  EXPECT_EQ(parsed->scene_desc->scene_types[0].scene_ids, original.scene_desc->scene_types[0].scene_ids);
  EXPECT_EQ(parsed->terrain_desc.terrain_types[0].name, "Grassland");
  EXPECT_EQ(parsed->terrain_desc.terrain_types[0].scene_type_indices, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(parsed->terrain_desc.terrain_tables.entries[0].values[10], 0x6Bu);
  EXPECT_EQ(parsed->region_misc->params[5], 12u);
  // Everything else: the parsed record writes back to the same bytes.
  EXPECT_EQ(write_region(*parsed), bytes);

  // The file ends with fixed-size fields, so every shorter prefix is
  // missing a byte the reader needs.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    // The reader sees only the first `cut` bytes. Each prefix must fail with the short-read
    // message and no other error.
    BinReader short_reader{std::span<const std::uint8_t>(bytes).first(cut)};
    auto result = dat::Region::unpack(short_reader);
    ASSERT_FALSE(result.ok()) << "cut at " << cut;
    ASSERT_EQ(result.error().message(), "failed to fill whole buffer") << "cut at " << cut;
  }
}

TEST(RegionWriterTest, SectionBitsFollowThePresentSections) {
  struct Case {
    std::uint32_t stored_mask;
    bool scene;
    bool misc;
    std::uint32_t written_mask;
    std::size_t size;
  };
  // A default region is 1140 bytes. An empty scene section adds 4, and a misc section adds 24 more
  // (six 32-bit values). Stored bits 0x1, 0x2, 0x10 and 0x200 are cleared when their sections are
  // absent, while 0x4, 0x8 and 0x400 pass through.
  const Case cases[] = {
      {0x000, false, false, 0x000, 1140}, {0x213, false, false, 0x000, 1140},  // bits without sections are cleared
      {0x000, true, false, 0x002, 1144},  {0x000, true, true, 0x202, 1168},
      {0x40C, true, false, 0x40E, 1144},  // other bits kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_mask);
    dat::Region r;
    r.section_mask = c.stored_mask;
    if (c.scene) r.scene_desc.emplace();
    if (c.misc) r.region_misc.emplace();
    // The mask is computed without writing, and it must equal the one the reader finds in the
    // written bytes.
    EXPECT_EQ(written_section_mask(r), c.written_mask);
    const auto bytes = write_region(r);
    EXPECT_EQ(bytes.size(), c.size);
    BinReader reader(bytes);
    auto parsed = dat::Region::unpack(reader);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message();
    EXPECT_EQ(parsed->section_mask, c.written_mask);
    EXPECT_EQ(parsed->land_parameters.land_height_table.size(), 256u);  // padded from empty
  }
}

}  // namespace
}  // namespace quillmoor::authoring
