#include "quillmoor/dat/record.h"

#include <gtest/gtest.h>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/test_support/temp_dir.h"

namespace quillmoor::dat {
namespace {

TEST(RecordKindTest, DispatchRules) {
  struct Case {
    std::uint32_t id;
    bool portal;
    std::optional<RecordKind> kind;
  };
  const Case cases[] = {
      {0x13000000, true, RecordKind::kRegion}, {0x13000001, true, std::nullopt},
      {0x0100FFFF, true, RecordKind::kGfxObj}, {0x02000010, true, RecordKind::kSetupModel},
      {0x12000000, true, RecordKind::kScene},  {0x0100FFFF, false, RecordKind::kTerrain},
      {0x13000000, false, std::nullopt},       {0xA9B4FFFE, false, RecordKind::kInfo},
      {0xA9B40100, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(record_kind_for(c.id, c.portal), c.kind);
  }
}

TEST(RecordKindTest, NamesReadBack) {
  for (const RecordKind kind : {RecordKind::kRegion, RecordKind::kScene, RecordKind::kSetupModel, RecordKind::kGfxObj,
                                RecordKind::kTerrain, RecordKind::kInfo}) {
    SCOPED_TRACE(record_kind_name(kind));
    EXPECT_EQ(parse_record_kind(record_kind_option(kind)), kind);
  }
  EXPECT_EQ(parse_record_kind("Gfx"), std::nullopt);
  EXPECT_STREQ(record_kind_name(RecordKind::kTerrain), "CellLandblock");
}

// Every id in hexadecimal: a portal's stab list (cell ids, four digits) and
// the restriction table's keys, "0x" and eight digits in numeric order.
TEST(RecordJsonTest, IdsOfAnInfoAreHexadecimal) {
  LandblockInfo info;
  info.id = 0xA9B4FFFE;
  BuildInfo building;
  building.model_id = 0x01000002;
  building.portals.push_back(PortalInternal{0x0001, 0x0105, 2, {0x0100, 0x010A}});
  info.buildings.push_back(building);
  RestrictionTable table;
  for (const std::uint32_t key : {0xA9B40100u, 0x30u, 0x4u}) table.tables.put(key, key + 1);
  info.restriction_tables = table;
  const std::string json = to_json(AnyRecord(std::move(info))).dump();
  EXPECT_NE(json.find("\"portals\":[{\"flags\":\"0x0001\",\"other_cell_id\":\"0x0105\",\"other_portal_id\":2,"
                      "\"stab_list\":[\"0x0100\",\"0x010A\"]}]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"restriction_tables\":{\"0x00000004\":\"0x00000005\",\"0x00000030\":\"0x00000031\","
                      "\"0xA9B40100\":\"0xA9B40101\"}"),
            std::string::npos)
      << json;
}

// A forced reader on a file too short for it: a file of another kind is
// named so (its first four bytes, the record's id, say so), and a file of
// the reader's kind, or too short for an id, gets the reader's error.
TEST(ReadRecordTest, ForcedReaderOnAShortFileNamesTheKindFirst) {
  const auto bytes = [](std::uint32_t id, std::size_t extra) {
    std::vector<std::uint8_t> b = {static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                   static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 24)};
    b.resize(4 + extra, 0);  // the id, then zeros: too short for any reader
    return b;
  };
  const std::vector<authoring::ArchiveFile> files = {
      {0x01000001, bytes(0x01000001, 6)},  // a graphics object's id
      {0xA9B4FFFF, bytes(0xA9B4FFFF, 2)},  // a terrain's id
      {0xA9B4FFFE, {0xFE, 0xFF}},          // half an id
  };
  test_support::TempDir dir("record");
  ASSERT_TRUE(authoring::write_archive(dir / "short.dat", files).ok());
  auto db = DatDatabase::open(dir / "short.dat");
  ASSERT_TRUE(db.ok());
  const struct {
    std::uint32_t id;
    RecordKind as;
    std::string headline;
    std::string first_cause;
  } cases[] = {
      {0x01000001, RecordKind::kTerrain, "parse 0x01000001 as CellLandblock",
       "the record's id 0x01000001 is not an id of a CellLandblock: not a file of that kind"},
      {0x01000001, RecordKind::kInfo, "parse 0x01000001 as LandblockInfo",
       "the record's id 0x01000001 is not an id of a LandblockInfo: not a file of that kind"},
      {0xA9B4FFFF, RecordKind::kGfxObj, "parse 0xA9B4FFFF as GfxObj",
       "the record's id 0xA9B4FFFF is not an id of a GfxObj: not a file of that kind"},
      {0xA9B4FFFF, RecordKind::kTerrain, "parse 0xA9B4FFFF as CellLandblock",
       "Binary read error: failed to fill whole buffer\nWhile parsing field 'has_objects' in CellLandblock"},
      {0xA9B4FFFE, RecordKind::kRegion, "parse 0xA9B4FFFE as Region", "failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headline);
    auto record = read_record(*db, c.id, c.as);
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error().headline(), c.headline);
    ASSERT_FALSE(record.error().causes().empty());
    EXPECT_EQ(record.error().causes().front(), c.first_cause);
  }
}

}  // namespace
}  // namespace quillmoor::dat
