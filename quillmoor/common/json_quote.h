// Text as a JSON string literal, for the tools that write JSON lines.
#pragma once

#include <string>
#include <string_view>

namespace quillmoor::common {

// `raw` (taken as UTF-8, invalid bytes replaced) as a JSON string literal,
// quotes included: quote and backslash escaped, control characters as their
// short escapes or \u00XX.
std::string json_quote(std::string_view raw);

}  // namespace quillmoor::common
