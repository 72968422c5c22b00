/*
 * Quotes text as a JSON string literal. The text is first made well-formed UTF-8 by lossy_utf8,
 * then copied byte by byte between quotes, with quote, backslash and control characters escaped.
 */
#include "quillmoor/common/json_quote.h"

#include <cstdio>

#include "quillmoor/common/text_encoding.h"

namespace quillmoor::common {

std::string json_quote(std::string_view raw) {
  const std::string text = lossy_utf8(raw);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quillmoor::common
