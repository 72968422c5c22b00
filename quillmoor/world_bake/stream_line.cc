/*
 * Puts a "landblock" member in front of placement lines and takes it off again. Every writer goes
 * through append_landblock_member, which always writes a head of fixed width. parse_stream_line
 * relies on that width to find the id and the start of the placement's members without a JSON
 * parser.
 */
#include "quillmoor/world_bake/stream_line.h"

#include "quillmoor/world_bake/landblock_list.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::world_bake {

namespace {

constexpr std::string_view kHead = "{\"landblock\":\"0x";
// 16 + 4 + 2 = 22 characters, the full head up to and including its comma.
constexpr std::size_t kMemberLength = kHead.size() + 4 + 2;  // the id, the closing quote and the comma

// {"landblock":"0xA9B4", without printf.
void append_landblock_member(std::string& text, std::uint16_t landblock) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char head[] = "{\"landblock\":\"0xXXXX\",";
  // Indices 16 to 19 are the four X's, one hex digit per nibble, high first: 0xA9B4 gives A, 9, B,
  // 4.
  head[16] = kHex[landblock >> 12];
  head[17] = kHex[(landblock >> 8) & 0xF];
  head[18] = kHex[(landblock >> 4) & 0xF];
  head[19] = kHex[landblock & 0xF];
  // Leaves out the array's terminating NUL, so exactly 22 characters are appended.
  text.append(head, sizeof head - 1);
}

}  // namespace

std::string stream_line(std::uint16_t landblock, std::string_view line) {
  std::string text;
  text.reserve(kMemberLength + line.size());
  append_landblock_member(text, landblock);
  // `line` must begin with its opening brace; the head's own brace takes its place.
  text.append(line.substr(1));
  return text;
}

void append_stream_line(std::string& text, std::uint16_t landblock, const scenery_bake::SceneryPlacement& placement) {
  append_landblock_member(text, landblock);
  append_placement_members(text, placement);
  text += "}\n";
}

void append_stream_lines(std::string& text, std::uint16_t landblock, std::string_view lines) {
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    // A line ends after its line feed; a last line without one runs to the end of `lines`.
    end = end == std::string_view::npos ? lines.size() : end + 1;
    append_landblock_member(text, landblock);
    // The length keeps the line feed, so each appended line ends as its source line did.
    text.append(lines.substr(start + 1, end - start - 1));  // the line without its opening brace
    start = end;
  }
}

std::optional<StreamLine> parse_stream_line(std::string_view line) {
  // A line of exactly 22 characters is only a head, so at least one character must follow it.
  if (line.size() <= kMemberLength || line.substr(0, kHead.size()) != kHead ||
      line.substr(kHead.size() + 4, 2) != "\",") {
    return std::nullopt;
  }
  // Passes the six characters from 0x through the four digits, leaving the id's check to
  // parse_landblock_id.
  const auto id = parse_landblock_id(line.substr(kHead.size() - 2, 6));
  if (!id) return std::nullopt;
  StreamLine out{*id, std::string()};
  out.line.reserve(1 + line.size() - kMemberLength);
  // Restores the opening brace that the head replaced, giving back the placement line as written.
  out.line += '{';
  out.line.append(line.substr(kMemberLength));
  return out;
}

}  // namespace quillmoor::world_bake
