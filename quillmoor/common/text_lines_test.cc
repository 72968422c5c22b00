/*
 * Checks that join_lines and split_lines undo each other, and that for_each_line numbers lines
 * from 1 and stops on a false return.
 */
#include "quillmoor/common/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmoor::common {
namespace {

TEST(TextLinesTest, JoinAndSplitAreEachOthersInverse) {
  // {""} joins to a lone line feed, which must split back into one empty line rather than none.
  const std::vector<std::vector<std::string>> cases = {{}, {""}, {"a"}, {"a", "", "b"}, {"{\"x\":1}", "{\"x\":2}"}};
  for (const auto& lines : cases) {
    const std::string text = join_lines(lines);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.empty(), lines.empty());
    if (!text.empty()) {
      EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(split_lines(text), lines);
  }
  EXPECT_EQ(join_lines(std::vector<std::string>{"a", "b"}), "a\nb\n");
}

TEST(TextLinesTest, ALastLineWithoutLineFeedCounts) {
  EXPECT_EQ(split_lines("a\nb"), (std::vector<std::string>{"a", "b"}));
  // The feed ends the first, empty line, and then start reaches the end, so no second line
  // follows.
  EXPECT_EQ(split_lines("\n"), (std::vector<std::string>{""}));
  std::vector<std::size_t> numbers;
  for_each_line("x\ny\nz", [&](std::string_view line, std::size_t number) {
    numbers.push_back(number);
    return line != "y";  // stops after the second
  });
  EXPECT_EQ(numbers, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace quillmoor::common
