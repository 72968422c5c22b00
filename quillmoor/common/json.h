// JSON: one value type, its writer and its reader, for every tool that
// writes or reads JSON (the inspector's records, the placement lines read
// back, digests, drift reports).
//
// Objects keep their members in insertion order (and in the order read);
// callers that render a keyed map insert its entries sorted by key
// (object_sorted_by_key), so the output never depends on a map's
// iteration order.
//
// Numbers keep their text: written, integers in decimal and 32-bit and
// 64-bit floats in the shortest decimal form that reads back to the same
// value (std::to_chars), so a value is shown exactly, negative zero as -0;
// read, exactly the digits of the input, so that nothing is rounded on the
// way. JSON has no NaN or infinity: those become the strings "NaN", "inf"
// and "-inf", spelled as in the placement lines. Text is written as UTF-8,
// malformed sequences replaced by U+FFFD, with ", \ and control characters
// escaped; read, every escape means what JSON says it means.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmoor/common/result.h"

namespace quillmoor::common {

// `raw` (taken as UTF-8, invalid bytes replaced) as a JSON string literal,
// quotes included: quote and backslash escaped, control characters as their
// short escapes or \u00XX.
std::string json_quote(std::string_view raw);

// Appends json_quote(raw) to `out`.
void append_json_quoted(std::string& out, std::string_view raw);

// Why a text is no JSON, and the byte offset where reading stopped.
struct JsonError {
  std::string message;
  std::size_t offset = 0;

  // "<message> at byte <offset>"
  std::string describe() const;
};

class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

  Json() = default;  // null
  static Json boolean(bool value);
  static Json number(std::uint64_t value);
  static Json number(std::int64_t value);
  static Json number(std::uint32_t value) { return number(std::uint64_t{value}); }
  static Json number(std::int32_t value) { return number(std::int64_t{value}); }
  static Json number(std::uint16_t value) { return number(std::uint64_t{value}); }
  static Json number(std::uint8_t value) { return number(std::uint64_t{value}); }
  static Json number(float value);
  static Json number(double value);
  static Json string(std::string_view text);
  // "0x" and `digits` upper-case hexadecimal digits, as a string.
  static Json hex(std::uint32_t value, int digits = 8);
  // Bytes as a string of lower-case hexadecimal pairs.
  static Json hex_bytes(const std::uint8_t* data, std::size_t size);
  static Json array();
  static Json object();

  // One JSON text (surrounding white space allowed, nothing else after
  // it). Nesting deeper than kMaxDepth is refused. With
  // `bare_non_finite`, the words NaN, inf and -inf are also read as
  // numbers (with that text): the six-decimal placement lines write
  // non-finite floats so.
  static constexpr int kMaxDepth = 256;
  static Result<Json, JsonError> parse(std::string_view text, bool bare_non_finite = false);

  // One member of a flat object, as read_flat_object hands it over: the
  // key and the value's text (a string's decoded, a number's digits).
  struct FlatMember {
    std::string_view key;
    std::string_view value;
    bool quoted = false;  // a string, not a number
  };
  // Reads `text` as parse does, when it is one object whose members are
  // all strings or numbers, and hands each member to `visit` in order,
  // without building a Json (the views last until `visit` returns).
  // False when `text` is no JSON or no such object. The placement lines
  // are read back this way, millions at a time.
  template <class Visit>
  static bool read_flat_object(std::string_view text, bool bare_non_finite, Visit&& visit) {
    FlatReader reader(text, bare_non_finite);
    FlatMember member;
    while (reader.next(member)) visit(static_cast<const FlatMember&>(member));
    return reader.ok();
  }

  // Appends to an array.
  Json& push(Json item) &;
  Json&& push(Json item) && { return std::move(push(std::move(item))); }
  // Appends a member to an object (the caller keeps keys unique).
  Json& set(std::string key, Json value) &;
  Json&& set(std::string key, Json value) && { return std::move(set(std::move(key), std::move(value))); }

  Kind kind() const { return kind_; }
  bool is_object() const { return kind_ == Kind::kObject; }
  const std::vector<Json>& items() const { return items_; }
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }
  // The first member with `key`, or null.
  const Json* find(std::string_view key) const;
  // The scalar's text: a number's digits as written or read, a string's
  // decoded text, "true" or "false".
  const std::string& text() const { return text_; }

  // A string member's text, when `key` names a string.
  std::optional<std::string> string_member(std::string_view key) const;
  // A number member read as an unsigned integer, when it is one that fits.
  std::optional<std::uint64_t> unsigned_member(std::string_view key) const;

  // On one line, no spaces.
  std::string dump() const;
  // Indented by two spaces per level; an array whose items are all
  // scalars stays on one line.
  std::string pretty() const;

 private:
  friend class JsonReader;
  // Reads a flat object member by member (read_flat_object).
  class FlatReader {
   public:
    FlatReader(std::string_view text, bool bare_non_finite);
    ~FlatReader();
    FlatReader(const FlatReader&) = delete;
    FlatReader& operator=(const FlatReader&) = delete;
    // The next member, or false at the end of the object or on an error.
    bool next(FlatMember& member);
    // Whether the whole text was read as a flat object.
    bool ok() const { return state_ == State::kDone; }

   private:
    enum class State { kStart, kMembers, kDone, kFailed };
    std::string_view text_;
    bool bare_non_finite_;
    std::size_t at_ = 0;
    State state_ = State::kStart;
    std::string key_, value_;
  };

  void write_compact(std::string& out) const;
  void write_pretty(std::string& out, int indent) const;
  bool is_scalar() const { return kind_ != Kind::kArray && kind_ != Kind::kObject; }

  Kind kind_ = Kind::kNull;
  std::string text_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

// The shortest round-trip decimal form of a float, or NaN/inf/-inf.
std::string shortest_float(float value);
std::string shortest_double(double value);

// The whole of `text` as a number of type T (an integer in decimal, or a
// float read to the nearest value, in JSON's form: no "inf" or "nan");
// nothing when `text` holds anything else or a value out of T's range.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<float> parse_float(std::string_view text);
std::optional<double> parse_double(std::string_view text);

// An object with one member per map entry, keyed by the decimal key, in
// increasing key order; `render` turns a value into Json.
template <class Map, class Render>
Json object_sorted_by_key(const Map& map, Render render) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  Json out = Json::object();
  for (const auto* entry : entries) out.set(std::to_string(entry->first), render(entry->second));
  return out;
}

}  // namespace quillmoor::common
