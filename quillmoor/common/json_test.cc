/*
 * Tests json.h from both sides. On the writing side it covers number, string and layout output and
 * the key order of object_sorted_by_key. On the reading side it covers escapes, kept digits, error
 * messages with their offsets, and the flat member reader compared with a full parse. Most tests
 * are tables of cases run under SCOPED_TRACE, and the round-trip test requires both the dump and
 * the pretty form to read back to the same dump.
 */
#include "quillmoor/common/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "quillmoor/common/seeded_hash_map.h"

namespace quillmoor::common {
namespace {

// Each float is written, compared with its expected text, then read back with strtof and compared
// bit for bit, so -0 must keep its sign and 3.4028235e+38 must come back as the largest float
// exactly.
TEST(JsonNumberTest, FloatsAreShortestRoundTrip) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},
      {1.0f, "1"},
      {-0.0f, "-0"},
      {1e-7f, "1e-07"},
      {0.7071068f, "0.7071068"},
      {16777216.0f, "16777216"},
      {3.4028235e38f, "3.4028235e+38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Json j = Json::number(c.value);
    EXPECT_EQ(j.kind(), Json::Kind::kNumber);
    EXPECT_EQ(j.dump(), c.text);
    // Reads back to the same bits.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(std::strtof(j.dump().c_str(), nullptr)),
              std::bit_cast<std::uint32_t>(c.value));
  }
  // The double 0.1 gives "0.1"; the float 0.1f widened to double would print as
  // 0.10000000149011612.
  EXPECT_EQ(Json::number(0.1).dump(), "0.1");  // a double is not widened from a float
  // The largest uint64 is written in full.
  EXPECT_EQ(Json::number(std::uint64_t{18446744073709551615u}).dump(), "18446744073709551615");
  EXPECT_EQ(Json::number(std::int32_t{-5}).dump(), "-5");
}

TEST(JsonNumberTest, NonFiniteValuesBecomeStrings) {
  // Non-finite values come out quoted, as JSON strings.
  EXPECT_EQ(Json::number(std::numeric_limits<float>::quiet_NaN()).dump(), "\"NaN\"");
  EXPECT_EQ(Json::number(std::numeric_limits<float>::infinity()).dump(), "\"inf\"");
  EXPECT_EQ(Json::number(-std::numeric_limits<double>::infinity()).dump(), "\"-inf\"");
}

TEST(JsonWriterTest, CompactAndPrettyForms) {
  // set and push return rvalue references when called on temporaries, so a whole document chains
  // into one expression.
  Json doc = Json::object()
                 .set("id", Json::hex(0x1A, 8))
                 .set("list", Json::array().push(Json::number(std::uint32_t{1})).push(Json()))
                 .set("nested", Json::array().push(Json::object().set("ok", Json::boolean(true))))
                 .set("empty", Json::object())
                 .set("bytes", Json::hex_bytes(reinterpret_cast<const std::uint8_t*>("\x00\xab"), 2));
  // hex_bytes is given an explicit size of 2 because the first byte is 0.
  EXPECT_EQ(doc.dump(),
            "{\"id\":\"0x0000001A\",\"list\":[1,null],\"nested\":[{\"ok\":true}],\"empty\":{},\"bytes\":\"00ab\"}");
  // In pretty form, an array holding an object is broken over lines, the empty object stays {},
  // and each level indents two more spaces.
  EXPECT_EQ(doc.pretty(),
            "{\n"
            "  \"id\": \"0x0000001A\",\n"
            "  \"list\": [1,null],\n"  // scalars stay on one line
            "  \"nested\": [\n"
            "    {\n"
            "      \"ok\": true\n"
            "    }\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"bytes\": \"00ab\"\n"
            "}");
}

TEST(JsonWriterTest, MapsComeOutSortedByNumericKey) {
  // Two maps with the same content but different seeds iterate differently;
  // the rendering must not.
  SeededHashMap<std::uint16_t, int> a, b;
  for (const std::uint16_t k : {10, 2, 1, 300, 65535}) a.put(k, k * 2);
  for (const std::uint16_t k : {65535, 300, 1, 2, 10}) b.put(k, k * 2);
  const auto render = [](int v) { return Json::number(std::int64_t{v}); };
  const std::string text = object_sorted_by_key(a, render).dump();
  // Keys sort as numbers, not as text, so "10" follows "2". The value 131070 = 65535 * 2 shows the
  // uint16 key was promoted to int before doubling.
  EXPECT_EQ(text, "{\"1\":2,\"2\":4,\"10\":20,\"300\":600,\"65535\":131070}");
  EXPECT_EQ(object_sorted_by_key(b, render).dump(), text);
}

// The same quoting cases, run against json_quote as json.h declares it.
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
    SCOPED_TRACE(c.in);
    EXPECT_EQ(json_quote(c.in), c.out);
  }
}

TEST(JsonReaderTest, WhatTheWriterWritesReadsBack) {
  // 1e-45f is the smallest positive float, a subnormal, and the text member holds every kind of
  // escape the writer produces.
  const Json doc = Json::object()
                       .set("id", Json::hex(0x1A, 8))
                       .set("floats", Json::array()
                                          .push(Json::number(0.1f))
                                          .push(Json::number(-0.0f))
                                          .push(Json::number(3.4028235e38f))
                                          .push(Json::number(1e-45f)))
                       .set("text", Json::string("quote \" back \\ tab \t nl \n \x01 caf\xc3\xa9"))
                       .set("nested", Json::array().push(Json::object().set("ok", Json::boolean(false))).push(Json()))
                       .set("empty", Json::object())
                       .set("none", Json::array());
  // Both forms must read back to the same dump, so the pretty form's added white space is ignored
  // and nothing else changes.
  for (const std::string& text : {doc.dump(), doc.pretty()}) {
    SCOPED_TRACE(text);
    auto read = Json::parse(text);
    ASSERT_TRUE(read.ok()) << read.error().describe();
    EXPECT_EQ(read->dump(), doc.dump());
  }
}

TEST(JsonReaderTest, EscapesMeanWhatJsonSays) {
  struct Case {
    const char* json;
    std::string text;
  };
  const Case cases[] = {
      {R"("a\nb")", "a\nb"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xc3\xa9\xc3\xa9"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},  // a surrogate pair: U+1F600
      {R"("\ud83dx")", "\xef\xbf\xbdx"},          // a lone half: U+FFFD
      {R"("\ude00\ud83d")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},  // a high half before no low half
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = Json::parse(c.json);
    ASSERT_TRUE(read.ok()) << read.error().describe();
    EXPECT_EQ(read->kind(), Json::Kind::kString);
    EXPECT_EQ(read->text(), c.text);
  }
}

TEST(JsonReaderTest, NumbersKeepTheirDigits) {
  // Each number is wrapped in an array to make a complete JSON text, and its text must come back
  // byte for byte, even 18446744073709551616, which no uint64 holds.
  for (const char* number : {"0", "-0", "0.10000000149011612", "1e-45", "-1.5E+300", "18446744073709551616", "12"}) {
    SCOPED_TRACE(number);
    auto read = Json::parse(std::string("[") + number + "]");
    ASSERT_TRUE(read.ok()) << read.error().describe();
    ASSERT_EQ(read->items().size(), 1u);
    EXPECT_EQ(read->items()[0].kind(), Json::Kind::kNumber);
    EXPECT_EQ(read->items()[0].text(), number);
  }
  // Spaces before and after the object are allowed.
  auto object = Json::parse(R"( {"n": 7, "s": "x", "big": 18446744073709551616, "f": 1.5} )");
  ASSERT_TRUE(object.ok());
  EXPECT_EQ(object->unsigned_member("n"), 7u);
  EXPECT_EQ(object->unsigned_member("s"), std::nullopt);    // a string is no number
  EXPECT_EQ(object->unsigned_member("big"), std::nullopt);  // out of range
  EXPECT_EQ(object->unsigned_member("f"), std::nullopt);    // not an integer
  EXPECT_EQ(object->string_member("s"), "x");
  EXPECT_EQ(object->string_member("n"), std::nullopt);
}

TEST(JsonReaderTest, ErrorsSayWhatAndWhere) {
  struct Case {
    std::string json;
    const char* message;
    std::size_t offset;
  };
  // Each malformed text must fail with this message at this offset. The 300 '[' exceed kMaxDepth,
  // and the failure falls on the 257th bracket, at byte 256.
  const Case cases[] = {
      {"", "unexpected end of text", 0},
      {"{\"a\":1", "expected ',' or '}'", 6},
      {"{\"a\" 1}", "expected ':'", 5},
      {"{1:2}", "expected a member name", 1},
      {"[1 2]", "expected ',' or ']'", 3},
      {"[1,]", "not a JSON value", 3},
      {"\"abc", "unterminated string", 4},
      {"\"a\tb\"", "control character in a string", 2},
      {R"("\x")", "unknown escape", 2},
      {R"("\u12g4")", "a \\u escape needs four hexadecimal digits", 6},
      {"01", "unexpected text after the value", 1},
      {"1.", "expected a digit after '.'", 2},
      {"1e+", "expected a digit in the exponent", 3},
      {"-", "not a JSON value", 0},
      {"tru", "not a JSON value", 0},
      {"{} {}", "unexpected text after the value", 3},
      {std::string(300, '['), "nested too deeply", 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = Json::parse(c.json);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message, c.message);
    EXPECT_EQ(read.error().offset, c.offset);
  }
}

TEST(JsonReaderTest, BareNonFiniteNumbersOnlyWhenAsked) {
  const char* line = R"({"x":NaN,"y":inf,"z":-inf,"w":1.000000})";
  // Without the flag, a bare NaN is not a JSON value.
  EXPECT_FALSE(Json::parse(line).ok());
  auto read = Json::parse(line, /*bare_non_finite=*/true);
  ASSERT_TRUE(read.ok()) << read.error().describe();
  std::string texts;
  for (const auto& [key, value] : read->members()) {
    EXPECT_EQ(value.kind(), Json::Kind::kNumber);
    texts += value.text() + ";";
  }
  // The non-finite words and the six-decimal 1.000000 all keep their text as numbers.
  EXPECT_EQ(texts, "NaN;inf;-inf;1.000000;");
  // Only the exact words count: "Infinity" fails even with the flag.
  EXPECT_FALSE(Json::parse("[Infinity]", true).ok());
}

// A flat object read member by member gives what the whole parse gives,
// and refuses what the parse refuses or reads as something else than an
// object of strings and numbers.
TEST(JsonReaderTest, FlatObjectsReadAsTheParseReadsThem) {
  // Renders a full parse as key=kind:text pairs, or gives nothing when the parse fails or any
  // member is not a string or a number.
  const auto members_of_parse = [](std::string_view text, bool bare) -> std::optional<std::string> {
    auto read = Json::parse(text, bare);
    if (!read.ok() || !read->is_object()) return std::nullopt;
    std::string out;
    for (const auto& [key, value] : read->members()) {
      if (value.kind() != Json::Kind::kString && value.kind() != Json::Kind::kNumber) return std::nullopt;
      out += key + (value.kind() == Json::Kind::kString ? "=s:" : "=n:") + value.text() + ";";
    }
    return out;
  };
  // The same rendering built from read_flat_object; it gives nothing when that returns false,
  // whatever members were visited first.
  const auto members_of_flat = [](std::string_view text, bool bare) -> std::optional<std::string> {
    std::string out;
    const bool ok = Json::read_flat_object(text, bare, [&](const Json::FlatMember& m) {
      out += std::string(m.key) + (m.quoted ? "=s:" : "=n:") + std::string(m.value) + ";";
    });
    if (!ok) return std::nullopt;
    return out;
  };
  // The cases cover valid flat objects, duplicate keys, the non-finite words, non-flat values and
  // malformed texts, and each must agree in both modes.
  const char* const cases[] = {
      R"({"obj_id":"0x01000004","x":4.1247845,"qx":0,"scale":-0,"source_obj_idx":1})",
      R"({})",
      R"(  { "a" : 1 , "b":"two" }  )",
      "{\"a\":\t1e-3,\r\n\"b\":-0.5E+2}",
      R"({"esc\n":"a\"b\\c\u00e9\ud83d\ude00\/"})",
      R"({"a":1,"a":2})",
      R"({"x":NaN,"y":inf,"z":-inf})",
      R"({"a":true})",
      R"({"a":null})",
      R"({"a":{"b":1}})",
      R"({"a":[1]})",
      R"({"a":1} x)",
      R"({"a":1,})",
      R"({"a" 1})",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":"\q"})",
      R"({"a":"unterminated)",
      R"({a:1})",
      R"([1,2])",
      R"("text")",
      R"()",
      R"({"a":1)",
      "{\"a\":\"\x01\"}",
  };
  for (const char* text : cases) {
    for (const bool bare : {false, true}) {
      SCOPED_TRACE(std::string(text) + (bare ? " (bare non-finite)" : ""));
      EXPECT_EQ(members_of_flat(text, bare), members_of_parse(text, bare));
    }
  }
  // Direct checks: a bare NaN is read as a number, and an escaped newline is decoded in the value.
  EXPECT_EQ(members_of_flat(R"({"x":NaN})", true), "x=n:NaN;");
  EXPECT_EQ(members_of_flat(R"({"e":"\n"})", false), "e=s:\n;");
}

// Only a whole number text within range is accepted. The bad inputs cover empty text, a sign, a
// space, trailing bytes, overflow, a hex prefix and "inf".
TEST(NumberTextTest, TheWholeTextOrNothing) {
  EXPECT_EQ(parse_unsigned("42"), 42u);
  EXPECT_EQ(parse_unsigned("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "-1", "4 2", "42x", "18446744073709551616", "0x10"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_unsigned(bad), std::nullopt);
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(parse_float("0.1").value()), std::bit_cast<std::uint32_t>(0.1f));
  // "-0" keeps its sign bit, 0x80000000.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(parse_float("-0").value()), 0x80000000u);
  // "1e39" lies beyond float's range, and "1,5" stops at the comma.
  for (const char* bad : {"", "1e39", "0.1.2", "1,5", "inf"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_float(bad), std::nullopt);
  }
  EXPECT_EQ(parse_double("1e300"), 1e300);
}

}  // namespace
}  // namespace quillmoor::common
