#include "quillmoor/common/json_quote.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmoor::common {
namespace {

TEST(JsonQuoteTest, EscapesWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\tnl\ncr\r", "\"tab\\tnl\\ncr\\r\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // valid UTF-8 passes unchanged
      {"bad\xff", "\"bad\xef\xbf\xbd\""},  // a stray byte becomes U+FFFD
      {"/ and \x7f", "\"/ and \x7f\""},    // neither needs escaping
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE labels any failure with the input that caused it.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json_quote(c.in), c.out);
  }
}

}  // namespace
}  // namespace quillmoor::common
