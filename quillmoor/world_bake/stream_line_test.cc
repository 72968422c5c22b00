/*
 * Checks that stream lines put the landblock first, and that appending a placement equals framing
 * its six-decimal line. parse_stream_line must give back the landblock and the placement line of
 * either format. Lines whose head is not exactly the fixed {"landblock":"0xXXXX", followed by a
 * member must be rejected.
 */
#include "quillmoor/world_bake/stream_line.h"

#include <gtest/gtest.h>

#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::world_bake {
namespace {

TEST(StreamLineTest, LeadsWithTheLandblock) {
  EXPECT_EQ(stream_line(0x0A0B, "{\"obj_id\":\"0x01000001\"}"), "{\"landblock\":\"0x0A0B\",\"obj_id\":\"0x01000001\"}");
  scenery_bake::SceneryPlacement p{};
  p.obj_id = 0x01000001;
  p.x = 1.5f;
  std::string text = "earlier\n";
  append_stream_line(text, 0xF0E1, p);
  // The text already held stays in front, and the appended line ends with its line feed.
  EXPECT_EQ(text, "earlier\n" + stream_line(0xF0E1, placement_line(p)) + "\n");
}

TEST(StreamLineTest, ReadsBackWhatItWrites) {
  scenery_bake::SceneryPlacement p{};
  p.obj_id = 0x0100ABCD;
  p.x = -0.0f;
  p.scale = 1.25f;
  // These are the ends of the 16-bit range and a value with leading zeros, all of which must keep
  // four digits.
  for (const std::uint16_t landblock : {0x0000, 0x0A0B, 0xFFFF}) {
    for (const std::string& line : {placement_line(p), placement_line_exact(p)}) {
      const std::string framed = stream_line(landblock, line);
      SCOPED_TRACE(framed);
      const auto read = parse_stream_line(framed);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(read->landblock, landblock);
      EXPECT_EQ(read->line, line);
    }
  }
  std::string appended;
  append_stream_line(appended, 0xA9B4, p);
  // The line feed is cut first, since parse_stream_line would otherwise keep it at the end of
  // read->line.
  const auto read = parse_stream_line(appended.substr(0, appended.size() - 1));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->line, placement_line(p));
}

TEST(StreamLineTest, LinesNotLedByALandblock) {
  for (const char* line : {
           "",
           "{\"obj_id\":\"0x01000001\"}",              // a placement line alone
           "{\"landblock\":\"0xA9B4\"}",               // no member follows
           "{\"landblock\":\"0xA9B4\",",               // nor here
           "{\"landblock\":\"0xA9G4\",\"obj_id\":1}",  // not hexadecimal
           "{\"landblock\":\"A9B4\",\"obj_id\":1}",    // no 0x
           "{\"landblock\":\"0xA9B45\",\"obj_id\":1}",
           "{\"landblock\": \"0xA9B4\",\"obj_id\":1}",
       }) {
    SCOPED_TRACE(line);
    // A fifth digit or a space moves the closing quote off its fixed position, so these fail even
    // though they are valid JSON.
    EXPECT_FALSE(parse_stream_line(line).has_value());
  }
}

}  // namespace
}  // namespace quillmoor::world_bake
