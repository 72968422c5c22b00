/*
 * Joins lines with a feed after each, and splits text back through for_each_line so both agree on
 * the last line and on empty text.
 */
#include "quillmoor/common/text_lines.h"

namespace quillmoor::common {

std::string join_lines(std::span<const std::string> lines) {
  std::size_t size = 0;
  // The extra byte per line leaves room for its feed, so the text is allocated once.
  for (const auto& line : lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (const auto& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view line, std::size_t) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

}  // namespace quillmoor::common
