/*
 * Builds, writes and reads JSON values. A Json is put together with the static makers and
 * push/set, then written by dump (write_compact) or pretty (write_pretty), and both send every
 * string and key through append_json_quoted. Json::parse runs JsonReader, a recursive-descent
 * reader that fills a Json in place and keeps the first failure, with its byte offset, in error_.
 * FlatReader reuses JsonReader's public steps from a saved position, reading one object member per
 * call to next, so read_flat_object never builds a tree. parse_unsigned, parse_float and
 * parse_double turn a number's kept text into a value.
 */
#include "quillmoor/common/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "quillmoor/common/text_encoding.h"

namespace quillmoor::common {

namespace {

// std::to_chars with no format gives the shortest digits that read back to the same value, for
// example 0.1f gives "0.1" and 1e-7f gives "1e-07". NaN and the infinities are caught first, so
// they come out as "NaN", "inf" and "-inf", the words that bare_non_finite reads back.
template <class F>
std::string shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

}  // namespace

void append_json_quoted(std::string& out, std::string_view raw) {
  // Most texts are plain: printable ASCII without a quote or a backslash
  // goes in as it is, without decoding.
  bool plain = true;
  for (const char ch : raw) {
    const auto c = static_cast<unsigned char>(ch);
    // A control byte, any byte of 0x80 or more (possibly part of malformed UTF-8), a quote or a
    // backslash sends the text down the slow path; 0x7F is below 0x80, so it stays plain.
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      plain = false;
      break;
    }
  }
  if (plain) {
    out.reserve(out.size() + raw.size() + 2);
    out += '"';
    out += raw;
    out += '"';
    return;
  }
  // lossy_utf8 runs before escaping, so every byte the loop sees is part of well-formed UTF-8 and
  // bytes of 0x80 or more are copied unchanged. The reserve is only a lower bound, because escapes
  // add bytes.
  const std::string text = lossy_utf8(raw);
  out.reserve(out.size() + text.size() + 2);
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
          static constexpr char kDigits[] = "0123456789abcdef";
          out += "\\u00";
          out += kDigits[c >> 4];
          out += kDigits[c & 0xF];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string json_quote(std::string_view raw) {
  std::string out;
  append_json_quoted(out, raw);
  return out;
}

// For example "expected ':' at byte 5".
std::string JsonError::describe() const { return message + " at byte " + std::to_string(offset); }

// from_chars reads only unsigned decimal digits, so a sign, a leading space or "0x" stops it
// early. The value counts only if every byte was used and nothing overflowed: "42x" ends early and
// "18446744073709551616" is out of range, and both give nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

namespace {

// A JSON number's text only: from_chars would also take "inf" and "nan".
template <class F>
std::optional<F> parse_floating(std::string_view text) {
  // digit is the index just past an optional minus sign. Requiring a digit there rejects "", "-",
  // "inf", "nan", ".5" and "+1" before from_chars sees them; "-0" passes, with digit 1.
  const std::size_t digit = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= digit || text[digit] < '0' || text[digit] > '9') return std::nullopt;
  F value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An out-of-range text such as "1e39" for float sets ec, and leftover text such as the second
  // ".2" of "0.1.2" leaves end short; both give nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<float> parse_float(std::string_view text) { return parse_floating<float>(text); }
std::optional<double> parse_double(std::string_view text) { return parse_floating<double>(text); }

std::string shortest_float(float value) { return shortest(value); }
std::string shortest_double(double value) { return shortest(value); }

// Booleans keep their literal text, so write_compact can write text_ for booleans and numbers
// alike.
Json Json::boolean(bool value) {
  Json j;
  j.kind_ = Kind::kBool;
  j.text_ = value ? "true" : "false";
  return j;
}

// Integers are exact in decimal; the narrower overloads in the header widen to this one or the
// int64_t one.
Json Json::number(std::uint64_t value) {
  Json j;
  j.kind_ = Kind::kNumber;
  j.text_ = std::to_string(value);
  return j;
}

Json Json::number(std::int64_t value) {
  Json j;
  j.kind_ = Kind::kNumber;
  j.text_ = std::to_string(value);
  return j;
}

// A non-finite float has no JSON number form, so it becomes a string Json holding "NaN", "inf" or
// "-inf", and kind() then reports kString.
Json Json::number(float value) {
  if (!std::isfinite(value)) return string(shortest_float(value));
  Json j;
  j.kind_ = Kind::kNumber;
  j.text_ = shortest_float(value);
  return j;
}

// The same rule for doubles. shortest_double takes the double directly, so the value never passes
// through float.
Json Json::number(double value) {
  if (!std::isfinite(value)) return string(shortest_double(value));
  Json j;
  j.kind_ = Kind::kNumber;
  j.text_ = shortest_double(value);
  return j;
}

Json Json::string(std::string_view text) {
  Json j;
  j.kind_ = Kind::kString;
  j.text_ = std::string(text);
  return j;
}

// The * width takes `digits` and the 0 pads on the left, so hex(0x1A, 8) gives "0x0000001A"; a
// value wider than `digits` still prints all of its digits.
Json Json::hex(std::uint32_t value, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return string(buf);
}

// High nibble first, in lower case: the bytes {0x00, 0xAB} give "00ab", and size 0 gives the empty
// string.
Json Json::hex_bytes(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
  }
  return string(text);
}

Json Json::array() {
  Json j;
  j.kind_ = Kind::kArray;
  return j;
}

Json Json::object() {
  Json j;
  j.kind_ = Kind::kObject;
  return j;
}

// Appends to items_ whatever this Json's kind; only a kArray's items are ever written.
Json& Json::push(Json item) & {
  items_.push_back(std::move(item));
  return *this;
}

// No check for an existing key, so a repeated key is written twice and find returns the first one.
Json& Json::set(std::string key, Json value) & {
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

// A linear scan in insertion order. The first match wins when keys repeat, and a Json with no
// members gives null.
const Json* Json::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Only a string member counts; a number member holding the same text still gives nothing.
std::optional<std::string> Json::string_member(std::string_view key) const {
  const Json* member = find(key);
  if (member == nullptr || member->kind_ != Kind::kString) return std::nullopt;
  return member->text_;
}

// The member must be a number whose whole text is an unsigned decimal that fits. "7" gives 7,
// while "1.5", "-1" and "18446744073709551616" give nothing.
std::optional<std::uint64_t> Json::unsigned_member(std::string_view key) const {
  const Json* member = find(key);
  if (member == nullptr || member->kind_ != Kind::kNumber) return std::nullopt;
  return parse_unsigned(member->text_);
}

// text_ is written raw for booleans and numbers, so a number read with bare_non_finite is written
// back as a bare NaN, inf or -inf. Strings and keys are escaped; items and members come out in
// stored order with no spaces.
void Json::write_compact(std::string& out) const {
  switch (kind_) {
    case Kind::kNull: out += "null"; break;
    case Kind::kBool:
    case Kind::kNumber: out += text_; break;
    case Kind::kString: append_json_quoted(out, text_); break;
    case Kind::kArray:
      out += '[';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        items_[i].write_compact(out);
      }
      out += ']';
      break;
    case Kind::kObject:
      out += '{';
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        append_json_quoted(out, members_[i].first);
        out += ':';
        members_[i].second.write_compact(out);
      }
      out += '}';
      break;
  }
}

void Json::write_pretty(std::string& out, int indent) const {
  // inner indents the contents, two spaces more than outer, which indents the closing bracket.
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  const std::string outer(static_cast<std::size_t>(indent), ' ');
  if (kind_ == Kind::kArray) {
    // An array whose items are all scalars, or which has no items, stays on one line in compact
    // form.
    bool flat = true;
    for (const Json& item : items_) flat = flat && item.is_scalar();
    if (flat || items_.empty()) {
      write_compact(out);
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items_.size(); ++i) {
      out += inner;
      // Each child starts right after inner, so only its own nested lines and its closing bracket
      // use indent + 2.
      items_[i].write_pretty(out, indent + 2);
      out += i + 1 < items_.size() ? ",\n" : "\n";
    }
    out += outer + "]";
    return;
  }
  if (kind_ == Kind::kObject) {
    // An empty object prints as {} rather than as an opening line and a closing line.
    if (members_.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < members_.size(); ++i) {
      out += inner + json_quote(members_[i].first) + ": ";
      members_[i].second.write_pretty(out, indent + 2);
      out += i + 1 < members_.size() ? ",\n" : "\n";
    }
    out += outer + "}";
    return;
  }
  // Scalars have no layout of their own, so they print as dump prints them.
  write_compact(out);
}

// A recursive-descent reader of one JSON text (RFC 8259).
class JsonReader {
 public:
  // Holds only a view, so `text` must outlive the reader. bare_non_finite lets read_number accept
  // NaN, inf and -inf.
  JsonReader(std::string_view text, bool bare_non_finite) : text_(text), bare_non_finite_(bare_non_finite) {}

  // White space around the value is allowed; anything else after it is an error at its first byte.
  // "{} {}" fails at byte 3, and "01" fails at byte 1 because the number ends after a leading
  // zero.
  Result<Json, JsonError> document() {
    Json value;
    skip_space();
    if (!read_value(value, 0)) return Err{std::move(error_)};
    skip_space();
    if (at_ < text_.size()) return Err{JsonError{"unexpected text after the value", at_}};
    return value;
  }

  // For Json::FlatReader, which reads an object member by member.
  void seek(std::size_t at) { at_ = at; }
  // position, skip_space and take are public for FlatReader. take consumes `c` only when it is the
  // next byte, and skip_space stops at anything but the four JSON white-space bytes.
  std::size_t position() const { return at_; }
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool take(char c) {
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // Fails without moving when the next byte is not a quote, so the error offset is that byte.
  bool member_name(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a member name");
    return read_string(out);
  }
  // A string or a number, as read_value reads them; any other value fails.
  bool flat_value(std::string& out, bool& quoted) {
    // The first byte picks the path. A container or literal start is refused with at_ left on it;
    // anything else is tried as a number, which under bare_non_finite also takes NaN, inf and
    // -inf, because those begin with N, i or -.
    if (at_ >= text_.size()) return fail("expected a value");
    switch (text_[at_]) {
      case '"': quoted = true; return read_string(out);
      case '{':
      case '[':
      case 't':
      case 'f':
      case 'n': return fail("not a string or a number");
      default: {
        // read_number writes into a Json, so a temporary takes the digits and its text is then
        // moved out.
        Json number;
        quoted = false;
        if (!read_number(number)) return false;
        out = std::move(number.text_);
        return true;
      }
    }
  }

 private:
  // Each failure overwrites error_ at the current position, and every caller returns the false at
  // once, so the one recorded is the first.
  bool fail(std::string message) {
    error_ = JsonError{std::move(message), at_};
    return false;
  }
  // Compares the next word.size() bytes, fewer near the end of the text, which then differ. at_
  // moves only on a match, so "tru" fails at its first byte.
  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return fail("not a JSON value");
    at_ += word.size();
    return true;
  }

  // `depth` counts the containers already open. An object or array gets depth + 1 and checks it;
  // scalars ignore it.
  bool read_value(Json& out, int depth) {
    if (at_ >= text_.size()) return fail("unexpected end of text");
    // The first byte decides the kind. kind_ and text_ are set before the literal is checked,
    // which is harmless because a failure discards the whole result. Anything else, including '-',
    // digits and junk, goes to read_number.
    switch (text_[at_]) {
      case '{': return read_object(out, depth + 1);
      case '[': return read_array(out, depth + 1);
      case '"': out.kind_ = Json::Kind::kString; return read_string(out.text_);
      case 't':
        out.kind_ = Json::Kind::kBool;
        out.text_ = "true";
        return literal("true");
      case 'f':
        out.kind_ = Json::Kind::kBool;
        out.text_ = "false";
        return literal("false");
      case 'n': out.kind_ = Json::Kind::kNull; return literal("null");
      default: return read_number(out);
    }
  }

  bool read_object(Json& out, int depth) {
    // The depth is checked before the brace is consumed, so the error offset is the brace itself.
    // With 300 '[' the bracket at byte 256 is the one given depth 257.
    if (depth > Json::kMaxDepth) return fail("nested too deeply");
    out.kind_ = Json::Kind::kObject;
    ++at_;  // {
    skip_space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      if (at_ >= text_.size() || text_[at_] != '"') return fail("expected a member name");
      // The member is added before its name is read, so the name and the value are read in place;
      // a failure leaves it half filled, but the result is dropped.
      auto& member = out.members_.emplace_back();
      if (!read_string(member.first)) return false;
      skip_space();
      if (at_ >= text_.size() || text_[at_] != ':') return fail("expected ':'");
      ++at_;
      skip_space();
      // The value is read at the object's depth, and read_value adds one if the value is a
      // container.
      if (!read_value(member.second, depth)) return false;
      skip_space();
      // After a comma the loop requires a member name, so a trailing comma as in {"a":1,} fails
      // with "expected a member name".
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool read_array(Json& out, int depth) {
    if (depth > Json::kMaxDepth) return fail("nested too deeply");
    out.kind_ = Json::Kind::kArray;
    ++at_;  // [
    skip_space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      skip_space();
      // With a trailing comma as in [1,], read_value meets ']', and read_number rejects it as "not
      // a JSON value" at byte 3.
      if (!read_value(out.items_.emplace_back(), depth)) return false;
      skip_space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, kept as written.
  bool read_number(Json& out) {
    // start lets the stored text be exactly the bytes read, so "-1.5E+300" stays as written, and
    // lets a value with no digits report its error from its first byte.
    const std::size_t start = at_;
    if (bare_non_finite_) {
      // The words are tried before the number grammar. "Infinity" matches none of them (capital I)
      // and then fails as a number.
      for (const std::string_view word : {"NaN", "inf", "-inf"}) {
        if (text_.substr(at_, word.size()) == word) {
          at_ += word.size();
          out.kind_ = Json::Kind::kNumber;
          out.text_.assign(word);
          return true;
        }
      }
    }
    const auto digits = [&] {
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
      return at_ > from;
    };
    // A leading zero ends the integer part: "01" reads "0" and leaves "1" for the caller.
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      // Rewinds over a lone '-', so "-" fails at byte 0. The '.' and exponent errors below report
      // the byte after the mark instead: "1." fails at 2 and "1e+" at 3.
      at_ = start;
      return fail("not a JSON value");
    }
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      if (!digits()) return fail("expected a digit after '.'");
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!digits()) return fail("expected a digit in the exponent");
    }
    out.kind_ = Json::Kind::kNumber;
    out.text_.assign(text_.substr(start, at_ - start));
    return true;
  }

  // Four hex digits of a \u escape.
  bool hex4(char32_t& out) {
    // Requires four bytes to be left before reading any of them.
    if (at_ + 4 > text_.size()) return fail("a \\u escape needs four hexadecimal digits");
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      unsigned digit;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return fail("a \\u escape needs four hexadecimal digits");
      // For example "00e9" builds 0x0, then 0x0, then 0xe, then 0xe9.
      out = out << 4 | digit;
    }
    return true;
  }

  bool read_string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      // Runs of ordinary bytes are copied in one append. Bytes of 0x80 or more are copied
      // unchecked, so reading does not validate UTF-8.
      const std::size_t run = at_;
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' &&
             static_cast<unsigned char>(text_[at_]) >= 0x20) {
        ++at_;
      }
      out.append(text_.data() + run, at_ - run);
      // A missing closing quote fails at the end of the text: "\"abc" fails at byte 4.
      if (at_ >= text_.size()) return fail("unterminated string");
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c != '\\') return fail("control character in a string");
      // A backslash as the last byte counts as an unterminated string, not as an unknown escape.
      if (++at_ >= text_.size()) return fail("unterminated string");
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          char32_t code = 0;
          if (!hex4(code)) return false;
          // A surrogate pair stands for one code point; a lone half for
          // U+FFFD, as a decoder of UTF-16 reads it.
          if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            const std::size_t back = at_;
            at_ += 2;
            char32_t low = 0;
            if (!hex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              // For example D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              at_ = back;
            }
          }
          // Any surrogate still left here, a lone high half or any low half, becomes U+FFFD, so
          // append_utf8 is never handed a surrogate code point.
          if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
          append_utf8(out, code);
          break;
        }
        // Steps back so that the error points at the escape letter: "\x" fails at byte 2.
        default: --at_; return fail("unknown escape");
      }
    }
  }

  // at_ is the next byte to read, and error_ the failure that document returns.
  std::string_view text_;
  bool bare_non_finite_;
  std::size_t at_ = 0;
  JsonError error_;
};

// A fresh reader for each call, so parse keeps no state between texts.
Result<Json, JsonError> Json::parse(std::string_view text, bool bare_non_finite) {
  return JsonReader(text, bare_non_finite).document();
}

Json::FlatReader::FlatReader(std::string_view text, bool bare_non_finite)
    : text_(text), bare_non_finite_(bare_non_finite) {}

Json::FlatReader::~FlatReader() = default;

bool Json::FlatReader::next(FlatMember& member) {
  // kDone and kFailed are final: later calls return false without reading anything. Between calls
  // the only state is at_ and state_.
  if (state_ == State::kDone || state_ == State::kFailed) return false;
  // The same reader as parse's, on the rest of the text, one value at a
  // time: each key and value is read by the code that reads them there.
  JsonReader reader(text_, bare_non_finite_);
  reader.seek(at_);
  const auto fail = [&] {
    state_ = State::kFailed;
    return false;
  };
  // The first call needs the opening brace. An immediate '}' ends the object, and it counts as
  // done only if nothing but white space follows.
  if (state_ == State::kStart) {
    reader.skip_space();
    if (!reader.take('{')) return fail();
    reader.skip_space();
    state_ = State::kMembers;
    if (reader.take('}')) {
      reader.skip_space();
      at_ = reader.position();
      state_ = reader.position() == text_.size() ? State::kDone : State::kFailed;
      return false;
    }
  } else {
    // Later calls expect ',' before the next member or '}' at the end. Trailing text after the
    // brace, as in {"a":1} x, leaves kFailed, so ok() is false even though `visit` has already
    // seen a.
    reader.skip_space();
    if (reader.take('}')) {
      reader.skip_space();
      state_ = reader.position() == text_.size() ? State::kDone : State::kFailed;
      return false;
    }
    if (!reader.take(',')) return fail();
    reader.skip_space();
  }
  // key_ and value_ belong to this reader and the FlatMember views point into them, so the views
  // stay valid only until the next call clears them.
  key_.clear();
  value_.clear();
  if (!reader.member_name(key_)) return fail();
  reader.skip_space();
  if (!reader.take(':')) return fail();
  reader.skip_space();
  bool quoted = false;
  // true, false, null, objects and arrays fail here, so an object holding any of them does not
  // count as flat.
  if (!reader.flat_value(value_, quoted)) return fail();
  // The position is saved only after a whole member was read, so the next call resumes at the
  // separator.
  at_ = reader.position();
  member = FlatMember{key_, value_, quoted};
  return true;
}

std::string Json::dump() const {
  std::string out;
  write_compact(out);
  return out;
}

std::string Json::pretty() const {
  std::string out;
  write_pretty(out, 0);
  return out;
}

}  // namespace quillmoor::common
