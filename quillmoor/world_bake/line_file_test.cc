#include "quillmoor/world_bake/line_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"

namespace quillmoor::world_bake {
namespace {

TEST(WriteLinesTest, EachLineEndsWithALineFeed) {
  test_support::TempDir dir("write-lines");
  ASSERT_TRUE(write_lines(dir.path(), 0x00AB, std::vector<std::string>{"a", "", "b"}).ok());
  EXPECT_EQ(test_support::read_file(dir / "0x00AB.scenery.jsonl"), "a\n\nb\n");
  ASSERT_TRUE(write_lines(dir.path(), 0x00AB, std::vector<std::string>{}).ok());
  EXPECT_EQ(test_support::read_file(dir / "0x00AB.scenery.jsonl"), "");  // replaced, not appended
}

TEST(WriteLinesTest, FailureNamesTheFile) {
  test_support::TempDir dir("write-lines");
  const auto written = write_lines(dir / "missing", 0xA9B4, std::vector<std::string>{"a"});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(common::render_report(written.error()), "Error: write " +
                                                        (dir / "missing" / "0xA9B4.scenery.jsonl").string() +
                                                        "\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

}  // namespace
}  // namespace quillmoor::world_bake
