/*
 * Tests the line files. It checks the exact bytes write_lines puts down and that a second write
 * replaces the first. It checks the error report when the folder is missing. It checks the round
 * trip through read_lines and read_line_directory, with files of other names skipped and a final
 * line without a line feed. Finally it covers which names parse_line_file_name accepts.
 */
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
  // Every line, including the empty middle one, gets its own line feed, giving "a\n\nb\n".
  EXPECT_EQ(test_support::read_file(dir / "0x00AB.scenery.jsonl"), "a\n\nb\n");
  ASSERT_TRUE(write_lines(dir.path(), 0x00AB, std::vector<std::string>{}).ok());
  EXPECT_EQ(test_support::read_file(dir / "0x00AB.scenery.jsonl"), "");  // replaced, not appended
}

TEST(WriteLinesTest, FailureNamesTheFile) {
  test_support::TempDir dir("write-lines");
  // The folder does not exist, so open fails with ENOENT. The report gives the file path as the
  // headline and the OS message as the cause.
  const auto written = write_lines(dir / "missing", 0xA9B4, std::vector<std::string>{"a"});
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(common::render_report(written.error()), "Error: write " +
                                                        (dir / "missing" / "0xA9B4.scenery.jsonl").string() +
                                                        "\n\nCaused by:\n    No such file or directory (os error 2)\n");
}

TEST(ReadLinesTest, ReadsBackWhatWriteLinesWrote) {
  test_support::TempDir dir("read-lines");
  // {} and {""} must stay apart: the first is an empty file and the second a single line feed.
  const std::vector<std::vector<std::string>> cases = {{}, {""}, {"a", "", "b"}, {"{\"x\":1}"}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(write_lines(dir.path(), static_cast<std::uint16_t>(0xA9B0 + i), cases[i]).ok());
  }
  // Neither of these names parses as a line file, so the directory read still holds exactly the
  // four written landblocks.
  test_support::write_file(dir / "notes.txt", "not a landblock\n");
  test_support::write_file(dir / "0xA9B.scenery.jsonl", "three digits\n");
  auto all = read_line_directory(dir.path());
  ASSERT_TRUE(all.ok()) << common::render_report(all.error());
  ASSERT_EQ(all->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto landblock = static_cast<std::uint16_t>(0xA9B0 + i);
    EXPECT_EQ(all->at(landblock), cases[i]);
    auto one = read_lines(dir.path(), landblock);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(*one, cases[i]);
  }
  // A last line without its line feed still counts.
  test_support::write_file(dir / "0x0001.scenery.jsonl", "a\nb");
  EXPECT_EQ(read_lines(dir.path(), 0x0001).value(), (std::vector<std::string>{"a", "b"}));
}

TEST(ReadLinesTest, NamesAndFailures) {
  EXPECT_EQ(parse_line_file_name("0xA9B4.scenery.jsonl"), 0xA9B4);
  // Lowercase hex digits are accepted, but only after a lowercase "0x".
  EXPECT_EQ(parse_line_file_name("0xa9b4.scenery.jsonl"), 0xA9B4);
  for (const char* other :
       {"A9B4.scenery.jsonl", "0xA9B4.scenery.json", "0xA9B45.scenery.jsonl", "0xA9G4.scenery.jsonl"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(parse_line_file_name(other), std::nullopt);
  }
  test_support::TempDir dir("read-lines");
  // A missing folder fails at the iterator's construction, and the error names the folder.
  const auto missing = read_line_directory(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(common::render_report(missing.error()), "Error: read " + (dir / "missing").string() +
                                                        "\n\nCaused by:\n    No such file or directory (os error 2)\n");
  const auto no_file = read_lines(dir.path(), 0x0102);
  ASSERT_FALSE(no_file.ok());
  // The headline is the context "read <path>" that read_line_file adds around the cause.
  EXPECT_EQ(no_file.error().headline(), "read " + (dir / "0x0102.scenery.jsonl").string());
}

}  // namespace
}  // namespace quillmoor::world_bake
