/*
 * Builds JSON values as tagged nodes and writes them out as text. Each node holds a kind, the
 * finished output text for scalars, a list of items for arrays, and an ordered list of key/value
 * pairs for objects. The factories fix a scalar's text when the node is made, so writing only has
 * to quote strings and keys. write_compact recurses through the tree with no whitespace.
 * write_pretty recurses with a growing indent and falls back to write_compact for scalars, empty
 * arrays and arrays that hold only scalars.
 */
#include "apps/dat_tool/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "quillmoor/common/text_encoding.h"

namespace quillmoor::dat_tool {

namespace {

template <class F>
std::string shortest(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

}  // namespace

std::string shortest_float(float value) { return shortest(value); }
std::string shortest_double(double value) { return shortest(value); }

Json Json::boolean(bool value) {
  Json j;
  j.kind_ = Kind::kBool;
  j.text_ = value ? "true" : "false";
  return j;
}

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

Json Json::number(float value) {
  // JSON has no number token for NaN or infinity, so these become kString and are written quoted,
  // for example "\"inf\"".
  if (!std::isfinite(value)) return string(shortest_float(value));
  Json j;
  j.kind_ = Kind::kNumber;
  j.text_ = shortest_float(value);
  return j;
}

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

Json Json::hex(std::uint32_t value, int digits) {
  char buf[16];
  // `*` takes the zero-padded width from `digits`, so hex(0x1A, 8) gives "0x0000001A". A value
  // wider than `digits` still prints all of its digits.
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
  return string(buf);
}

Json Json::hex_bytes(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high nibble comes first, so the byte 0xAB gives "ab".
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

// Chained calls on a temporary use the rvalue overloads in the header, and those forward here.
Json& Json::push(Json item) & {
  items_.push_back(std::move(item));
  return *this;
}

// Duplicate keys are not rejected. Both copies are written, and find returns the first one.
Json& Json::set(std::string key, Json value) & {
  members_.emplace_back(std::move(key), std::move(value));
  return *this;
}

// This is a linear scan in insertion order. On a non-object it returns nullptr, because members_
// stays empty.
const Json* Json::find(std::string_view key) const {
  for (const auto& [k, v] : members_) {
    if (k == key) return &v;
  }
  return nullptr;
}

void Json::write_compact(std::string& out) const {
  switch (kind_) {
    case Kind::kNull: out += "null"; break;
    case Kind::kBool:
    // Bools and numbers already hold their literal text, so it is copied out unchanged.
    case Kind::kNumber: out += text_; break;
    // String values and object keys are quoted and escaped only when written, so text_ keeps the
    // decoded text.
    case Kind::kString: out += common::json_quote(text_); break;
    case Kind::kArray:
      out += '[';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        // A comma goes before every item except the first, so no comma trails the list.
        if (i) out += ',';
        items_[i].write_compact(out);
      }
      out += ']';
      break;
    case Kind::kObject:
      out += '{';
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        out += common::json_quote(members_[i].first);
        out += ':';
        members_[i].second.write_compact(out);
      }
      out += '}';
      break;
  }
}

void Json::write_pretty(std::string& out, int indent) const {
  // `indent` is the column where this node's closing bracket goes, and children sit two spaces
  // deeper. The caller has already written everything on the opening line, such as `"key": `.
  const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
  const std::string outer(static_cast<std::size_t>(indent), ' ');
  if (kind_ == Kind::kArray) {
    bool flat = true;
    // `flat` stays true only while every item is a scalar, so one nested array or object makes the
    // whole array multi-line.
    for (const Json& item : items_) flat = flat && item.is_scalar();
    if (flat || items_.empty()) {
      write_compact(out);
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < items_.size(); ++i) {
      out += inner;
      items_[i].write_pretty(out, indent + 2);
      // Every item except the last is followed by a comma.
      out += i + 1 < items_.size() ? ",\n" : "\n";
    }
    out += outer + "]";
    return;
  }
  if (kind_ == Kind::kObject) {
    // An empty object stays "{}" on its line, while any non-empty object goes over several lines,
    // even when all its members are scalars.
    if (members_.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < members_.size(); ++i) {
      out += inner + common::json_quote(members_[i].first) + ": ";
      members_[i].second.write_pretty(out, indent + 2);
      out += i + 1 < members_.size() ? ",\n" : "\n";
    }
    out += outer + "}";
    return;
  }
  // Scalars have no layout of their own.
  write_compact(out);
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

}  // namespace quillmoor::dat_tool
