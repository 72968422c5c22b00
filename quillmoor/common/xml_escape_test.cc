/*
 * Checks xml_escape against a table of inputs and expected outputs: markup and both quote kinds
 * become entities, an existing entity is escaped again, tab, LF and CR pass through, and NUL, BEL
 * and an invalid byte each become U+FFFD.
 */
#include "quillmoor/common/xml_escape.h"

#include <gtest/gtest.h>

namespace quillmoor::common {
namespace {

TEST(XmlEscapeTest, MarkupBecomesText) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The NUL case is built with an explicit length of 9, so the embedded zero byte stays in the
  // string instead of ending the literal.
  const Case cases[] = {
      {"plain — text", "plain — text"},
      {"</script><script>alert(1)</script>", "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=\"a('b')\">", "&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;"},
      {"a & b", "a &amp; b"},
      {"&amp;", "&amp;amp;"},  // an entity in the input stays text
      {"tab\tnl\ncr\r", "tab\tnl\ncr\r"},
      {std::string("nul\0bell\x07", 9),
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"},
      {"bad\xff", "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT, so the trace names the input that failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(xml_escape(c.in), c.out);
  }
}

}  // namespace
}  // namespace quillmoor::common
