/*
 * Formats 32-bit values and byte strings as hexadecimal through snprintf and a digit table, and
 * parses them back with a hand-written digit loop.
 */
#include "quillmoor/common/hex.h"

#include <cstdio>

namespace quillmoor::common {

std::string hex8(std::uint32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value));
  return buf;
}

std::string hex_id(std::uint32_t value, int digits) {
  char buf[16];
  // The * width takes digits from the arguments; a value wider than that still prints all its
  // digits.
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, static_cast<unsigned>(value));
  return buf;
}

std::string hex_bytes(std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const unsigned char b : bytes) {
    // The high nibble comes first, so each byte reads left to right: 0xa5 gives "a" then "5".
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xF];
  }
  return hex;
}

std::optional<std::uint32_t> parse_hex(std::string_view text, std::uint32_t max) {
  // The prefix is dropped only when digits follow it, so a bare "0x" is kept and then fails on the
  // "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  // Eight digits at most fill exactly 32 bits, so the shift below never drops a leading digit.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = (value << 4) | digit;
  }
  if (value > max) return std::nullopt;
  return value;
}

}  // namespace quillmoor::common
