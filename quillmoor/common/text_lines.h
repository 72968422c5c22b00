// Text as lines ended by line feeds: the layout of every JSON Lines file the
// tools write.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::common {

// Each line followed by a line feed, nothing else.
std::string join_lines(std::span<const std::string> lines);

// The lines of `text`, without their line feeds; a last line without one
// still counts, and an empty text has no lines.
std::vector<std::string> split_lines(std::string_view text);

// Calls `visit(line, number)` for each line of `text` as split_lines cuts
// them, numbered from 1, without copying; stops when `visit` returns false.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  std::size_t start = 0;
  std::size_t number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!visit(text.substr(start, end - start), ++number)) return;
    start = end + 1;
  }
}

}  // namespace quillmoor::common
