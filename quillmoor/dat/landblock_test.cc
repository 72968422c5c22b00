/*
 * Checks the landblock readers against byte images built with ByteWriter. The terrain file is read
 * at full length, with trailing bytes and cut short, and the terrain word bit fields are decoded.
 * Further cases cover portal padding, duplicate restriction keys and a full info file whose part
 * offsets are recorded. Cut and oversized-count cases go through expect_bin_read_eof, which
 * requires an end-of-data BinRead error whose context lists every enclosing field, innermost
 * first. Offsets in the comments are byte positions in the built image.
 */
#include "quillmoor/dat/landblock.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quillmoor/authoring/byte_writer.h"

namespace quillmoor::dat {
namespace {

using authoring::ByteWriter;

// The base message of every end-of-data error these tests provoke; expect_bin_read_eof also
// splices it into the full message it expects.
constexpr char kEof[] = "failed to fill whole buffer";
using Lines = std::vector<std::string>;

// Compares floats by bit pattern, so a decoded value must match exactly, sign of zero included.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// n must not exceed the vector's size. The span views the vector, so the vector must outlive it.
std::span<const std::uint8_t> first(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  return std::span<const std::uint8_t>(bytes).first(n);
}

// The landblock readers wrap the binary reader's error as BinRead.
template <class T>
void expect_bin_read_eof(const DatResult<T>& result, const Lines& context) {
  // ASSERT rather than EXPECT, so the checks below never run on a success or on an error of
  // another kind.
  ASSERT_FALSE(result.ok());
  ASSERT_EQ(result.error().kind(), DatError::Kind::BinRead);
  const BinError& error = result.error().bin_error();
  EXPECT_TRUE(error.is_eof());
  EXPECT_EQ(error.base_message(), kEof);
  EXPECT_EQ(error.context(), context);
  // With one context line the expected text is "Binary read error: failed to fill whole buffer"
  // followed by a newline and "While parsing field 'id' in CellLandblock": the base message, then
  // each line after its own newline.
  std::string expected = std::string("Binary read error: ") + kEof;
  for (const auto& line : context) expected += "\n" + line;
  EXPECT_EQ(result.error().message(), expected);
}

// --- terrain ---------------------------------------------------------------

std::vector<std::uint8_t> terrain_file() {
  ByteWriter w;
  // Layout: 8 header bytes, 81 words at offsets 8 to 169 and 81 heights at 170 to 250, 251 bytes
  // in all.
  w.u32(0xA9B4FFFF)                                                                            // 0: id
      .u32(1);                                                                                 // 4: has_objects
  // Word i is 0x0100 + i, so each decoded word gives its own index back.
  for (int i = 0; i < kLandblockVertices; ++i) w.u16(static_cast<std::uint16_t>(0x0100 + i));  // 8: words
  // Height i is 3 * i; the largest, 240, still fits in a byte.
  for (int i = 0; i < kLandblockVertices; ++i) w.u8(static_cast<std::uint8_t>(3 * i));         // 170: heights
  return std::move(w).bytes();
}

TEST(CellLandblockTest, ReadsWordsAndHeightsInFileOrder) {
  const auto bytes = terrain_file();
  // 251 is exactly the length the unpacker needs for its direct path, so both inputs below take
  // that path.
  ASSERT_EQ(bytes.size(), 251u);
  const std::vector<std::uint8_t> extended = [&] {
    auto out = bytes;
    out.insert(out.end(), 9, 0xEE);  // trailing bytes are ignored
    return out;
  }();
  for (const auto* input : {&bytes, &extended}) {
    SCOPED_TRACE(input->size());
    auto land = CellLandblock::unpack(*input);
    ASSERT_TRUE(land.ok()) << land.error().message();
    EXPECT_EQ(land->id, 0xA9B4FFFFu);
    EXPECT_EQ(land->has_objects, 1u);
    ASSERT_EQ(land->terrain.size(), 81u);
    ASSERT_EQ(land->height.size(), 81u);
    EXPECT_EQ(land->terrain[0], 0x0100);
    // Index 10 = 1 * 9 + 1 holds 0x0100 + 10.
    EXPECT_EQ(land->terrain[10], 0x010A);  // vertex x = 1, y = 1
    EXPECT_EQ(land->terrain[80], 0x0150);  // vertex x = 8, y = 8
    EXPECT_EQ(land->height[0], 0);
    // 3 * 10 = 30 and 3 * 80 = 240.
    EXPECT_EQ(land->height[10], 30);
    EXPECT_EQ(land->height[80], 240);
  }
}

TEST(CellLandblockTest, ShortFilesNameTheFieldBeingRead) {
  const auto bytes = terrain_file();
  struct Case {
    std::size_t size;
    const char* field;
  };
  // Every size is below 251, so each goes through the reader. 169 holds 80 whole words and one
  // byte of the 81st, and 250 is one height short.
  const Case cases[] = {
      {0, "id"},          {3, "id"},       {4, "has_objects"},
      {7, "has_objects"}, {8, "terrain"},  {8 + 161, "terrain"},  // last word cut in half
      {170, "height"},    {250, "height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    expect_bin_read_eof(CellLandblock::unpack(first(bytes, c.size)),
                        {std::string("While parsing field '") + c.field + "' in CellLandblock"});
  }
}

TEST(CellLandblockTest, TerrainWordFields) {
  struct Case {
    std::uint16_t word;
    unsigned road, type, scene;
  };
  // For 0x0807: road is 0x0807 & 3 = 3, type is (0x0807 >> 2) & 31 = 1 and scene is 0x0807 >> 11 =
  // 1. 0xFFFC sets every type and scene bit but no road bit, 0x007D fills type with road 1, and
  // 0xF802 fills scene with road 2.
  const Case cases[] = {
      {0x0807, 3, 1, 1},  {0xFFFC, 0, 31, 31}, {0x0000, 0, 0, 0}, {0x0780, 0, 0, 0},  // bits 7 to 10 belong to no field
      {0x007D, 1, 31, 0}, {0xF802, 2, 0, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(terrain_road(c.word), c.road);
    EXPECT_EQ(terrain_type(c.word), c.type);
    EXPECT_EQ(terrain_scene_index(c.word), c.scene);
  }
}

// --- info ------------------------------------------------------------------

void write_test_frame(ByteWriter& w, float base) {
  // Writes 28 bytes: origin (base, base + 1, base + 2), then orientation w = 1, x = 0, y = 0, z =
  // base + 3, so each frame can be told apart by its origin and its z.
  w.f32(base)
      .f32(base + 1)
      .f32(base + 2)  // origin x, y, z
      .f32(1.0f)
      .f32(0.0f)
      .f32(0.0f)
      .f32(base + 3);  // orientation w, x, y, z
}

// A header-only file of 4 + 4 + 4 + 2 + 2 = 16 bytes with no objects and no buildings. A mask with
// bit 0 set asks for a table that is not there, so it fails at the table's count.
TEST(LandblockInfoTest, SmallestFile) {
  struct Case {
    std::uint16_t pack_mask;
    bool ok;
  };
  // Only bit 0 asks for a restriction table.
  const Case cases[] = {{0, true}, {2, true}, {0xFFFE, true}, {1, false}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack_mask);
    const auto bytes = ByteWriter()
                           .u32(0xA9B4FFFE)   // 0: id
                           .u32(0)            // 4: num_cells
                           .u32(0)            // 8: num_objects
                           .u16(0)            // 12: num_buildings
                           .u16(c.pack_mask)  // 14: pack_mask
                           .bytes();
    ASSERT_EQ(bytes.size(), 16u);
    auto info = LandblockInfo::unpack(bytes);
    if (!c.ok) {
      // Two lines: the table's own field first, then the info field that holds the table.
      expect_bin_read_eof(info, {"While parsing field 'count' in RestrictionTable",
                                 "While parsing field 'restriction_tables' in LandblockInfo"});
      continue;
    }
    ASSERT_TRUE(info.ok()) << info.error().message();
    EXPECT_EQ(info->id, 0xA9B4FFFEu);
    EXPECT_EQ(info->pack_mask, c.pack_mask);
    EXPECT_TRUE(info->objects.empty());
    EXPECT_TRUE(info->buildings.empty());
    EXPECT_FALSE(info->restriction_tables.has_value());
  }
}

TEST(PortalInternalTest, SizesAndPaddingSkippedUnread) {
  struct Case {
    std::uint16_t num_stabs;
    std::uint64_t size;
  };
  // Size is 8 + 2 * num_stabs rounded up to a multiple of 4. One stab gives 10, then 12; three
  // give 14, then 16.
  const Case cases[] = {{0, 8}, {1, 12}, {2, 12}, {3, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.num_stabs);
    ByteWriter w;
    w.u16(0x0011)     // flags
        .u16(0x0102)  // other_cell_id
        .u16(0x0003)  // other_portal_id
        .u16(c.num_stabs);
    for (std::uint16_t i = 0; i < c.num_stabs; ++i) w.u16(static_cast<std::uint16_t>(0x0200 + i));
    // No padding bytes in the data: the pad is skipped without being read.
    const auto bytes = std::move(w).bytes();
    // The data ends at 8 + 2 * num_stabs, so for odd counts the expected position lies 2 bytes
    // past the end.
    BinReader reader(bytes);
    auto portal = PortalInternal::read(reader);
    ASSERT_TRUE(portal.ok()) << portal.error().message();
    EXPECT_EQ(reader.position(), c.size);
    EXPECT_EQ(portal->flags, 0x0011);
    EXPECT_EQ(portal->other_cell_id, 0x0102);
    EXPECT_EQ(portal->other_portal_id, 0x0003);
    ASSERT_EQ(portal->stab_list.size(), c.num_stabs);
    if (c.num_stabs > 0) {
      EXPECT_EQ(portal->stab_list.back(), 0x0200 + c.num_stabs - 1);
    }
  }
}

TEST(PortalInternalTest, FailureRewindsToTheRecordStart) {
  const auto bytes = ByteWriter()
                         .u32(0xEEEEEEEE)  // 0: not part of the record
                         .u16(1)
                         .u16(2)
                         .u16(3)
                         .u16(2)  // 4: two stabs claimed
                         .u16(7)  // 12: only one present
                         .bytes();
  // The reader starts at 4, so the check below can tell the record start from the buffer start.
  BinReader reader(bytes, 4);
  auto portal = PortalInternal::read(reader);
  ASSERT_FALSE(portal.ok());
  // The context has only the portal's own line, because the portal is read directly and not from
  // inside a BuildInfo.
  EXPECT_EQ(portal.error().context(), Lines{"While parsing field 'stab_list' in PortalInternal"});
  // Back at 4, not at 14 where the missing second stab would begin: the stab that was read is
  // given back.
  EXPECT_EQ(reader.position(), 4u);
}

TEST(RestrictionTableTest, LaterDuplicateKeyWins) {
  const auto bytes = ByteWriter()
                         .u16(3)       // count
                         .u16(0x1234)  // _bucket_size, dropped
                         .u32(5)
                         .u32(7)  // 5 -> 7
                         .u32(5)
                         .u32(9)  // 5 -> 9 replaces it
                         .u32(6)
                         .u32(8)  // 6 -> 8
                         .bytes();
  BinReader reader(bytes);
  auto table = RestrictionTable::read(reader);
  ASSERT_TRUE(table.ok()) << table.error().message();
  // Three 8-byte pairs after the 4-byte head make 28 bytes; every pair is read even though a key
  // repeats.
  EXPECT_EQ(reader.position(), bytes.size());
  // Copying into std::map compares contents without depending on the hash map's iteration order.
  const std::map<std::uint32_t, std::uint32_t> entries(table->tables.begin(), table->tables.end());
  EXPECT_EQ(entries, (std::map<std::uint32_t, std::uint32_t>{{5, 9}, {6, 8}}));
}

// A full info file: one static object, three buildings (none, one and two
// portals) and a restriction table. `at` records where each part begins.
struct InfoFixture {
  std::vector<std::uint8_t> bytes;
  // Start offset of each named part, plus "end" for the total size; the cut cases use these to
  // stop inside a chosen field.
  std::map<std::string, std::size_t> at;
};

// With 40-byte building heads the parts fall at: building0 48, building1 88, its portal 128,
// building2 140, its portals 180 and 188, the three stabs 196, the table 204, and the end 224.
InfoFixture info_fixture() {
  InfoFixture f;
  ByteWriter w;
  w.u32(0xA9B4FFFE)  // 0: id
      .u32(12)       // 4: num_cells
      .u32(1);       // 8: num_objects
  f.at["stab"] = w.size();
  w.u32(0x01000123);  // 12: stab id
  write_test_frame(w, 10.0f);
  f.at["num_buildings"] = w.size();
  // Three buildings, then mask 0x0005. Bit 0 asks for the table; bit 2 does not change what is
  // read.
  w.u16(3)           // 44: num_buildings (16 bits)
      .u16(0x0005);  // 46: pack_mask: bit 0, a table follows

  f.at["building0"] = w.size();  // 48
  w.u32(0x02000001);
  write_test_frame(w, 20.0f);
  w.u32(4)      // num_leaves
      .u32(0);  // no portals

  f.at["building1"] = w.size();
  w.u32(0x02000002);
  write_test_frame(w, 30.0f);
  w.u32(5).u32(1);  // num_leaves, one portal
  f.at["building1.portal0"] = w.size();
  // An 8-byte head plus one 2-byte stab, padded to 12 by two bytes the reader never looks at.
  w.u16(1)
      .u16(0x0100)
      .u16(0)  // flags, other_cell_id, other_portal_id
      .u16(1)
      .u16(0x0A0A)   // one stab
      .u16(0xEEEE);  // padding (any bytes)

  f.at["building2"] = w.size();
  w.u32(0x02000003);
  write_test_frame(w, 40.0f);
  w.u32(6).u32(2);                     // num_leaves, two portals
  // With zero stabs there is no pad, so portal 1 begins 8 bytes later.
  w.u16(2).u16(0x0101).u16(1).u16(0);  // portal 0: no stabs, 8 bytes
  f.at["building2.portal1"] = w.size();
  w.u16(3).u16(0x0102).u16(2).u16(3);  // portal 1: three stabs
  f.at["building2.portal1.stabs"] = w.size();
  // Three stabs take 6 bytes, and the last u16 pads portal 1 to 16.
  w.u16(0x0B01).u16(0x0B02).u16(0x0B03).u16(0);  // stabs + padding

  f.at["restriction"] = w.size();
  // Two pairs with key 5 both times, so the table ends with the single entry 5 -> 9.
  w.u16(2)
      .u16(16)  // count, _bucket_size
      .u32(5)
      .u32(7)
      .u32(5)
      .u32(9);
  f.at["end"] = w.size();
  f.bytes = std::move(w).bytes();
  return f;
}

TEST(LandblockInfoTest, ReadsEveryRecord) {
  const InfoFixture f = info_fixture();
  auto info = LandblockInfo::unpack(f.bytes);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->id, 0xA9B4FFFEu);
  EXPECT_EQ(info->num_cells, 12u);
  EXPECT_EQ(info->pack_mask, 0x0005);

  ASSERT_EQ(info->objects.size(), 1u);
  EXPECT_EQ(info->objects[0].id, 0x01000123u);
  // The stab frame was written with base 10: origin x is 10 and orientation z is 13.
  EXPECT_EQ(bits(info->objects[0].frame.origin.x), bits(10.0f));
  EXPECT_EQ(bits(info->objects[0].frame.orientation.z), bits(13.0f));

  ASSERT_EQ(info->buildings.size(), 3u);
  const BuildInfo& b0 = info->buildings[0];
  EXPECT_EQ(b0.model_id, 0x02000001u);
  // Building 0's frame has base 20, so origin y is 21.
  EXPECT_EQ(bits(b0.frame.origin.y), bits(21.0f));
  EXPECT_EQ(bits(b0.frame.orientation.w), bits(1.0f));
  EXPECT_EQ(b0.num_leaves, 4u);
  EXPECT_TRUE(b0.portals.empty());

  const BuildInfo& b1 = info->buildings[1];
  EXPECT_EQ(b1.model_id, 0x02000002u);
  EXPECT_EQ(b1.num_leaves, 5u);
  ASSERT_EQ(b1.portals.size(), 1u);
  EXPECT_EQ(b1.portals[0].flags, 1);
  EXPECT_EQ(b1.portals[0].other_cell_id, 0x0100);
  EXPECT_EQ(b1.portals[0].stab_list, (std::vector<std::uint16_t>{0x0A0A}));

  const BuildInfo& b2 = info->buildings[2];
  EXPECT_EQ(b2.model_id, 0x02000003u);
  EXPECT_EQ(bits(b2.frame.origin.x), bits(40.0f));
  ASSERT_EQ(b2.portals.size(), 2u);
  EXPECT_TRUE(b2.portals[0].stab_list.empty());
  EXPECT_EQ(b2.portals[0].other_portal_id, 1);
  EXPECT_EQ(b2.portals[1].flags, 3);
  EXPECT_EQ(b2.portals[1].other_cell_id, 0x0102);
  EXPECT_EQ(b2.portals[1].other_portal_id, 2);
  EXPECT_EQ(b2.portals[1].stab_list, (std::vector<std::uint16_t>{0x0B01, 0x0B02, 0x0B03}));

  ASSERT_TRUE(info->restriction_tables.has_value());
  const auto& tables = info->restriction_tables->tables;
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables.at(5), 9u);

  // Layout pins the fixture relies on.
  EXPECT_EQ(f.at.at("num_buildings"), 12u + 32u);
  // A building without portals is exactly BuildInfo::kMinSize, 4 + 28 + 4 + 4.
  EXPECT_EQ(f.at.at("building1") - f.at.at("building0"), 40u);
  // One stab: 8 + 2 bytes, plus 2 bytes of pad.
  EXPECT_EQ(f.at.at("building2") - f.at.at("building1.portal0"), 12u);
  // Three stabs: 8 + 6 bytes, plus 2 bytes of pad.
  EXPECT_EQ(f.at.at("restriction") - f.at.at("building2.portal1"), 16u);
}

TEST(LandblockInfoTest, CutFilesNameEveryEnclosingRecord) {
  const InfoFixture f = info_fixture();
  const auto at = [&](const char* name) { return f.at.at(name); };
  const std::string in_info = "' in LandblockInfo";
  const auto info_line = [&](const char* field) { return "While parsing field '" + std::string(field) + in_info; };
  struct Case {
    const char* where;
    std::size_t size;
    Lines context;
  };
  // Each size stops one to three bytes into the named field, so that field is the one that comes
  // up short. "stab origin z" is 12 + 4 + 8 + 1 = 25, one byte into z. building0 + 33 = 81 falls
  // in num_leaves, which spans 80 to 83. end - 1 drops the table's last byte.
  const Case cases[] = {
      {"empty", 0, {info_line("id")}},
      {"num_cells", 5, {info_line("num_cells")}},
      {"num_objects", 11, {info_line("num_objects")}},
      {"stab id", at("stab") + 3, {"While parsing field 'id' in Stab", info_line("objects")}},
      {"stab origin z",
       at("stab") + 4 + 8 + 1,
       {"While parsing field 'z' in Vector3", "While parsing field 'origin' in Frame",
        "While parsing field 'frame' in Stab", info_line("objects")}},
      {"num_buildings", at("num_buildings") + 1, {info_line("num_buildings")}},
      {"pack_mask", at("num_buildings") + 3, {info_line("pack_mask")}},
      {"first model_id", at("building0") + 2, {"While parsing field 'model_id' in BuildInfo", info_line("buildings")}},
      {"first building orientation w",
       at("building0") + 4 + 12 + 1,
       {"While parsing field 'w' in Quaternion", "While parsing field 'orientation' in Frame",
        "While parsing field 'frame' in BuildInfo", info_line("buildings")}},
      {"first num_leaves",
       at("building0") + 33,
       {"While parsing field 'num_leaves' in BuildInfo", info_line("buildings")}},
      {"first num_portals",
       at("building0") + 37,
       {"While parsing field 'num_portals' in BuildInfo", info_line("buildings")}},
      {"portal flags",
       at("building1.portal0") + 1,
       {"While parsing field 'flags' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        info_line("buildings")}},
      {"portal other_cell_id",
       at("building1.portal0") + 3,
       {"While parsing field 'other_cell_id' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        info_line("buildings")}},
      {"portal other_portal_id",
       at("building1.portal0") + 5,
       {"While parsing field 'other_portal_id' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        info_line("buildings")}},
      {"portal num_stabs",
       at("building1.portal0") + 7,
       {"While parsing field 'num_stabs' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        info_line("buildings")}},
      {"third building, second portal, stab_list",
       at("building2.portal1.stabs") + 3,
       {"While parsing field 'stab_list' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        info_line("buildings")}},
      {"restriction count",
       at("restriction") + 1,
       {"While parsing field 'count' in RestrictionTable", info_line("restriction_tables")}},
      {"restriction _bucket_size",
       at("restriction") + 3,
       {"While parsing field '_bucket_size' in RestrictionTable", info_line("restriction_tables")}},
      {"restriction tables",
       at("end") - 1,
       {"While parsing field 'tables' in RestrictionTable", info_line("restriction_tables")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    expect_bin_read_eof(LandblockInfo::unpack(first(f.bytes, c.size)), c.context);
  }
}

TEST(LandblockInfoTest, MissingPadOfTheLastPortalIsNotRead) {
  // The only portal has one stab and the file ends right after it. The mask is 0, so no table
  // follows, the unread pad is the last step, and unpack succeeds.
  const auto bytes = ByteWriter()
                         .u32(1)
                         .u32(0)
                         .u32(0)  // id, num_cells, no objects
                         .u16(1)
                         .u16(0)  // one building, no table
                         .u32(0x02000001)
                         .zeros(28)
                         .u32(0)
                         .u32(1)  // building with one portal
                         .u16(0)
                         .u16(0)
                         .u16(0)
                         .u16(1)
                         .u16(0x0C0C)  // one stab, file ends before the pad
                         .bytes();
  auto info = LandblockInfo::unpack(bytes);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->buildings.at(0).portals.at(0).stab_list, (std::vector<std::uint16_t>{0x0C0C}));
}

// Stored counts no file can back: each fails at the first missing element
// without trying to reserve memory for the count.
TEST(LandblockInfoTest, HugeCountsFailWithoutReserving) {
  const auto head = [] { return ByteWriter().u32(1).u32(0); };  // id, num_cells
  // Stops after num_leaves, ready for a num_portals value: id, num_cells, no objects, one
  // building, mask 0, a model id, a zeroed frame and 0 leaves.
  const auto one_building = [&] { return head().u32(0).u16(1).u16(0).u32(0x02000001).zeros(28).u32(0); };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Lines context;
  };
  // At most one element backs each count: one stab with id 7, no building, one empty 8-byte
  // portal, one stab, or one key-value pair. The failure therefore lands at the second element, or
  // at the first when none is there.
  const Case cases[] = {
      {"num_objects",
       head().u32(0xFFFFFFFF).u32(7).zeros(28).bytes(),
       {"While parsing field 'id' in Stab", "While parsing field 'objects' in LandblockInfo"}},
      {"num_buildings",
       head().u32(0).u16(0xFFFF).u16(0).bytes(),
       {"While parsing field 'model_id' in BuildInfo", "While parsing field 'buildings' in LandblockInfo"}},
      {"num_portals",
       one_building().u32(0xFFFFFFFF).zeros(8).bytes(),
       {"While parsing field 'flags' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        "While parsing field 'buildings' in LandblockInfo"}},
      {"num_stabs",
       one_building().u32(1).u16(0).u16(0).u16(0).u16(0xFFFF).u16(1).bytes(),
       {"While parsing field 'stab_list' in PortalInternal", "While parsing field 'portals' in BuildInfo",
        "While parsing field 'buildings' in LandblockInfo"}},
      {"restriction count",
       head().u32(0).u16(0).u16(1).u16(0xFFFF).u16(0).u32(1).u32(2).bytes(),
       {"While parsing field 'tables' in RestrictionTable",
        "While parsing field 'restriction_tables' in LandblockInfo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expect_bin_read_eof(LandblockInfo::unpack(c.bytes), c.context);
  }
}

}  // namespace
}  // namespace quillmoor::dat
