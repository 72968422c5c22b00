/*
 * Escapes text so it can stand inside an XML or HTML element or attribute. It first repairs the
 * input to valid UTF-8 with lossy_utf8, then copies it byte by byte, writing entities for the five
 * markup characters and U+FFFD for C0 controls other than tab, LF and CR.
 */
#include "quillmoor/common/xml_escape.h"

#include "quillmoor/common/text_encoding.h"

namespace quillmoor::common {

std::string xml_escape(std::string_view text) {
  const std::string utf8 = lossy_utf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      default:
        // Bytes of multi-byte UTF-8 sequences are 0x80 or more, so only single-byte controls land
        // here; the cast stops a signed char from reading them as negative.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace quillmoor::common
