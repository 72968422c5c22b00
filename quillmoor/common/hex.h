// File ids and other 32-bit values in hexadecimal, written and read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillmoor::common {

// Eight upper-case digits with leading zeros, no prefix: "13000000".
std::string hex8(std::uint32_t value);
// "0x" and `digits` upper-case digits with leading zeros: "0x13000000",
// and with 4 digits a landblock id, "0xA9B4".
std::string hex_id(std::uint32_t value, int digits = 8);

// Two lower-case digits per byte, in order: a digest's usual spelling.
std::string hex_bytes(std::span<const unsigned char> bytes);

// A hexadecimal number of one to eight digits, with or without "0x", at
// most `max` in value; nothing for anything else.
std::optional<std::uint32_t> parse_hex(std::string_view text, std::uint32_t max = 0xFFFFFFFF);

}  // namespace quillmoor::common
