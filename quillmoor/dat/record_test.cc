#include "quillmoor/dat/record.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quillmoor::dat
