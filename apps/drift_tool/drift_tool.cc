#include "apps/drift_tool/drift_tool.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>

#include "apps/drift_tool/drift_map.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/json_quote.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/world_bake/placement_line.h"

namespace quillmoor::drift_tool {

const char* const kUsage =
    "usage: quillmoor-drift [--json] [--map FILE.svg] A B\n"
    "\n"
    "Compares two bakes and tells how far they drifted apart. A and B are each:\n"
    "  a directory of 0xXXXX.scenery.jsonl files (twinrun's run1/, quillmoor-bake --out),\n"
    "  a stream file (quillmoor-bake --stream, lines led by \"landblock\"), or\n"
    "  a digest manifest (quillmoor-bake --digest).\n"
    "Lines may have six decimals (twinrun's) or be exact (quillmoor-bake --exact).\n"
    "For each drifted landblock: both line counts, the first differing line, each\n"
    "differing field with both values and, for floats, the distance in units in the\n"
    "last place of a 32-bit float (a lower bound where a side has six decimals);\n"
    "lines found on one side only or moved. With a digest: the drifted landblocks\n"
    "and the provenance lines side by side.\n"
    "  --json            JSON lines instead of text\n"
    "  --map FILE.svg    a grid of the landblocks coloured by how far they drifted\n"
    "Exit status: 0 identical, 1 drift, 2 usage or input error.\n";

namespace {

constexpr const char* kProgram = "quillmoor-drift";
constexpr const char* kFloatKeys[] = {"x", "y", "z", "qw", "qx", "qy", "qz", "scale"};
constexpr std::size_t kListed = 5;  // lines listed per kind and landblock

bool is_float_key(const std::string& key) {
  for (const char* k : kFloatKeys) {
    if (key == k) return true;
  }
  return false;
}

std::string landblock_text(std::uint16_t id) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", id);
  return buf;
}

std::optional<std::uint16_t> parse_id_text(std::string_view text) {
  if (text.size() != 6 || text[0] != '0' || text[1] != 'x') return std::nullopt;
  unsigned value = 0;
  for (const char c : text.substr(2)) {
    if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
    else return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

const Member* find_member(const std::vector<Member>& members, const std::string& key) {
  for (const auto& m : members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

std::int64_t ordered(float f) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
  return (bits & 0x80000000u) != 0 ? -static_cast<std::int64_t>(bits & 0x7FFFFFFFu) : static_cast<std::int64_t>(bits);
}

// The float nearest to `d`, then moved so that it is not below (up) or not
// above (!up) `d`.
float float_bound(double d, bool up) {
  float f = static_cast<float>(d);
  if (up && static_cast<double>(f) < d) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  if (!up && static_cast<double>(f) > d) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}

common::Result<std::string, common::ErrorChain> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return common::Err{common::ErrorChain(std::strerror(errno)).context("read " + common::lossy_utf8(path.native()))};
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad())
    return common::Err{common::ErrorChain("read failed").context("read " + common::lossy_utf8(path.native()))};
  return ss.str();
}

// Lines ended by line feeds; a last line without one still counts.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::optional<std::vector<Member>> parse_flat_object(std::string_view line) {
  std::vector<Member> members;
  std::size_t i = 0;
  const auto at = [&](char c) { return i < line.size() && line[i] == c; };
  const auto read_string = [&](std::string& out) {
    if (!at('"')) return false;
    ++i;
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\') {
        if (++i >= line.size()) return false;
      }
      out += line[i++];
    }
    if (!at('"')) return false;
    ++i;
    return true;
  };
  if (!at('{')) return std::nullopt;
  ++i;
  if (at('}')) return i + 1 == line.size() ? std::optional(members) : std::nullopt;
  for (;;) {
    Member m;
    if (!read_string(m.key) || !at(':')) return std::nullopt;
    ++i;
    if (at('"')) {
      m.quoted = true;
      if (!read_string(m.value)) return std::nullopt;
    } else {
      const std::size_t start = i;
      while (i < line.size() && line[i] != ',' && line[i] != '}') ++i;
      m.value = std::string(line.substr(start, i - start));
      if (m.value.empty()) return std::nullopt;
    }
    members.push_back(std::move(m));
    if (at(',')) {
      ++i;
      continue;
    }
    if (at('}') && i + 1 == line.size()) return members;
    return std::nullopt;
  }
}

std::uint64_t ulp_distance(float a, float b) {
  const std::int64_t d = ordered(a) - ordered(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

FloatText read_float_text(const Member& m) {
  FloatText t;
  const std::string& v = m.value;
  if (v == "NaN" || v == "inf" || v == "-inf") {
    t.value = v == "NaN"   ? std::numeric_limits<float>::quiet_NaN()
              : v == "inf" ? std::numeric_limits<float>::infinity()
                           : -std::numeric_limits<float>::infinity();
    t.ok = true;
    return t;
  }
  if (m.quoted) return t;
  const auto parsed = std::from_chars(v.data(), v.data() + v.size(), t.value);
  t.ok = parsed.ec == std::errc() && parsed.ptr == v.data() + v.size();
  return t;
}

bool has_six_decimals(const std::vector<Member>& line) {
  bool any = false;
  for (const auto& m : line) {
    if (!is_float_key(m.key)) continue;
    if (m.quoted) return false;  // exact lines quote NaN and the infinities
    const std::string& v = m.value;
    if (v == "NaN" || v == "inf" || v == "-inf") continue;
    const auto dot = v.find('.');
    if (dot == std::string::npos || v.size() - dot - 1 != 6 ||
        v.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
      return false;
    }
    any = true;
  }
  return any;
}

Distance float_distance(const Member& a, bool a_six, const Member& b, bool b_six) {
  Distance d;
  const FloatText ta = read_float_text(a), tb = read_float_text(b);
  if (!ta.ok || !tb.ok || !std::isfinite(ta.value) || !std::isfinite(tb.value)) {
    d.not_a_number = true;
    return d;
  }
  if (!a_six && !b_six) {
    d.ulps = ulp_distance(ta.value, tb.value);
    return d;
  }
  // Each text stands for the floats within half a millionth of it (a point
  // for an exact text); the distance is that between the nearest ends.
  const auto interval = [](const Member& m, const FloatText& t, bool six) {
    if (!six) return std::pair<float, float>{t.value, t.value};
    double value = 0.0;
    std::from_chars(m.value.data(), m.value.data() + m.value.size(), value);
    return std::pair<float, float>{float_bound(value - 5e-7, true), float_bound(value + 5e-7, false)};
  };
  const auto [a_lo, a_hi] = interval(a, ta, a_six);
  const auto [b_lo, b_hi] = interval(b, tb, b_six);
  std::uint64_t gap = 0;
  if (ordered(a_hi) < ordered(b_lo)) gap = ulp_distance(a_hi, b_lo);
  else if (ordered(b_hi) < ordered(a_lo)) gap = ulp_distance(b_hi, a_lo);
  d.ulps = std::max<std::uint64_t>(gap, 1);  // the texts differ, so the floats do
  d.at_least = true;
  return d;
}

std::string describe(const Distance& d) {
  if (d.not_a_number) return "not comparable";
  std::string s = d.at_least ? "at least " : "";
  s += std::to_string(d.ulps) + (d.ulps == 1 ? " ulp" : " ulps");
  return s;
}

std::string content_sha256(const std::vector<std::string>& lines) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  for (const auto& line : lines) {
    EVP_DigestUpdate(ctx, line.data(), line.size());
    EVP_DigestUpdate(ctx, "\n", 1);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx, md, &size);
  EVP_MD_CTX_free(ctx);
  return common::hex_bytes(std::span<const unsigned char>(md, size));
}

common::Result<Input, common::ErrorChain> load_input(const std::string& path) {
  Input input;
  input.path = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    input.kind = Input::Kind::kDirectory;
    std::filesystem::directory_iterator it(path, ec);
    if (ec) return common::Err{common::ErrorChain(ec.message()).context("read " + path)};
    for (const auto& entry : it) {
      const std::string name = entry.path().filename().string();
      constexpr std::string_view kSuffix = ".scenery.jsonl";
      if (name.size() != 6 + kSuffix.size() || name.compare(6, std::string::npos, kSuffix) != 0) continue;
      const auto id = parse_id_text(std::string_view(name).substr(0, 6));
      if (!id) continue;
      QM_ASSIGN_OR_RETURN(const std::string text, read_whole_file(entry.path()));
      input.landblocks[*id] = split_lines(text);
    }
    if (input.landblocks.empty()) return common::Err{common::ErrorChain("no 0xXXXX.scenery.jsonl files in " + path)};
    return input;
  }
  if (!std::filesystem::exists(path, ec)) return common::Err{common::ErrorChain("no such file or directory: " + path)};
  QM_ASSIGN_OR_RETURN(const std::string text, read_whole_file(path));
  const std::vector<std::string> lines = split_lines(text);
  bool digest = false;
  for (const auto& line : lines) {
    if (!line.empty()) {
      digest = line.find("\"sha256\":") != std::string::npos || line.find("\"run_sha256\":") != std::string::npos;
      break;
    }
  }
  input.kind = digest ? Input::Kind::kDigest : Input::Kind::kStream;
  constexpr std::string_view kHead = "{\"landblock\":\"0x";
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const auto bad = [&](const char* what) {
      return common::ErrorChain(std::string(what) + " at line " + std::to_string(n + 1)).context("read " + path);
    };
    if (line.empty()) continue;
    if (digest) {
      auto members = parse_flat_object(line);
      if (!members) return common::Err{bad("not a digest line")};
      const Member* lb = find_member(*members, "landblock");
      if (lb == nullptr) {
        if (find_member(*members, "run_sha256") == nullptr) return common::Err{bad("not a digest line")};
        input.provenance = std::move(*members);
        continue;
      }
      const Member* count = find_member(*members, "lines");
      const Member* sha = find_member(*members, "sha256");
      const auto id = parse_id_text(lb->value);
      if (!id || count == nullptr || sha == nullptr) return common::Err{bad("not a digest line")};
      Input::Digest d;
      d.sha256 = sha->value;
      std::from_chars(count->value.data(), count->value.data() + count->value.size(), d.lines);
      input.digests[*id] = d;
      continue;
    }
    // A stream line: {"landblock":"0xXXXX", then the placement's members.
    if (line.compare(0, kHead.size(), kHead) != 0 || line.size() < kHead.size() + 7 ||
        line.compare(kHead.size() + 4, 2, "\",") != 0) {
      return common::Err{bad("not a stream line (led by \"landblock\")")};
    }
    const auto id = parse_id_text(std::string_view(line).substr(kHead.size() - 2, 6));
    if (!id) return common::Err{bad("not a landblock id")};
    input.landblocks[*id].push_back("{" + line.substr(kHead.size() + 6));
  }
  if (digest && input.provenance.empty())
    return common::Err{common::ErrorChain("the digest has no totals line").context("read " + path)};
  return input;
}

common::Result<Options, std::string> parse_options(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      o.json = true;
    } else if (arg == "--map") {
      if (i + 1 >= args.size()) return common::Err{std::string("--map needs a value")};
      o.map = args[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      return common::Err{"unknown option " + arg};
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return common::Err{std::string("give two inputs, A and B")};
  o.a = paths[0];
  o.b = paths[1];
  return o;
}

namespace {

// A line made comparable across formats: its members, and a key that is
// equal for two lines exactly when they stand for the same placement in
// the coarser of the two formats.
struct Line {
  std::string text;
  std::optional<std::vector<Member>> members;
  bool six = false;  // six decimals
  std::string key;
};

// A member's value as the coarser format shows it.
std::string canonical_value(const Member& m, bool six, bool fixed6) {
  if (!is_float_key(m.key) || six || !fixed6) return m.value;
  const FloatText t = read_float_text(m);
  return t.ok ? world_bake::format_fixed6(t.value) : m.value;
}

std::string line_key(const Line& line, bool fixed6) {
  if (!line.members || !fixed6) return line.text;
  std::string key;
  for (const auto& m : *line.members) {
    key += m.key;
    key += '=';
    key += canonical_value(m, line.six, fixed6);
    key += ';';
  }
  return key;
}

struct FieldDiff {
  std::string field, a, b;
  std::optional<Distance> distance;
};

struct LandblockDrift {
  std::uint16_t landblock = 0;
  std::uint64_t lines_a = 0, lines_b = 0;
  bool missing_a = false, missing_b = false;  // no file / not in the digest
  // Line detail (outputs only).
  std::optional<std::size_t> first_line;
  std::string first_a, first_b;
  std::vector<FieldDiff> fields;
  std::uint64_t drifted_lines = 0;
  std::vector<std::string> only_a, only_b;
  std::uint64_t only_a_count = 0, only_b_count = 0, moved = 0;
  std::uint64_t renumbered = 0;  // the same placement with other numbers
  std::optional<Distance> largest;
};

struct Comparison {
  std::vector<LandblockDrift> drifted;
  std::uint64_t landblocks = 0, lines = 0, drifted_lines = 0;
  bool lines_known = true;  // false when a digest stands on either side
  std::optional<Distance> largest;
  std::vector<FieldDiff> provenance;
  std::vector<std::pair<std::uint16_t, double>> map_values;  // landblock, drift shade
};

void keep_largest(std::optional<Distance>& largest, const Distance& d) {
  if (d.not_a_number) {
    if (!largest) largest = d;
    return;
  }
  if (!largest || largest->not_a_number || d.ulps > largest->ulps) largest = d;
}

// Both sides' lines of one landblock.
LandblockDrift compare_lines(std::uint16_t id, const std::vector<std::string>& a_text,
                             const std::vector<std::string>& b_text, bool fixed6) {
  LandblockDrift drift;
  drift.landblock = id;
  drift.lines_a = a_text.size();
  drift.lines_b = b_text.size();
  const auto make = [&](const std::vector<std::string>& texts) {
    std::vector<Line> lines;
    lines.reserve(texts.size());
    for (const auto& t : texts) {
      Line l;
      l.text = t;
      l.members = parse_flat_object(t);
      l.six = l.members && has_six_decimals(*l.members);
      l.key = line_key(l, fixed6);
      lines.push_back(std::move(l));
    }
    return lines;
  };
  const std::vector<Line> a = make(a_text), b = make(b_text);
  const std::size_t common = std::min(a.size(), b.size());
  // The differing float members of two lines, measured.
  const auto float_diffs = [&](const Line& x, const Line& y, std::vector<FieldDiff>* out) {
    std::optional<Distance> largest;
    for (const auto& m : *x.members) {
      const Member* other = find_member(*y.members, m.key);
      if (other == nullptr) {
        if (out != nullptr) out->push_back({m.key, m.value, "(absent)", std::nullopt});
        continue;
      }
      if (!is_float_key(m.key)) {
        if (out != nullptr && m.value != other->value) out->push_back({m.key, m.value, other->value, std::nullopt});
        continue;
      }
      if (canonical_value(m, x.six, fixed6) == canonical_value(*other, y.six, fixed6)) continue;
      const Distance d = float_distance(m, x.six, *other, y.six);
      keep_largest(largest, d);
      if (out != nullptr) out->push_back({m.key, m.value, other->value, d});
    }
    return largest;
  };
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < common && a[i].key == b[i].key) continue;
    ++drift.drifted_lines;
    if (drift.first_line) continue;
    drift.first_line = i;
    drift.first_a = i < a.size() ? a[i].text : std::string();
    drift.first_b = i < b.size() ? b[i].text : std::string();
    if (i < common && a[i].members && b[i].members) float_diffs(a[i], b[i], &drift.fields);
  }
  // Match the placements by identity (model and source: every member but
  // the floats), in order: unmatched ones are on one side only, matched
  // ones at another index moved, and matched ones whose numbers differ are
  // measured.
  const auto identity = [](const Line& l) {
    if (!l.members) return "\n" + l.text;
    std::string who;
    for (const auto& m : *l.members) {
      if (!is_float_key(m.key)) who += m.key + "=" + m.value + ";";
    }
    return who;
  };
  std::map<std::string, std::vector<std::size_t>> in_b;  // identity -> indices of b, last first
  for (std::size_t j = b.size(); j-- > 0;) in_b[identity(b[j])].push_back(j);
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = in_b.find(identity(a[i]));
    if (it == in_b.end() || it->second.empty()) {
      if (++drift.only_a_count <= kListed) drift.only_a.push_back(a[i].text);
      continue;
    }
    const std::size_t j = it->second.back();
    it->second.pop_back();
    if (j != i) ++drift.moved;
    if (a[i].key != b[j].key) {
      ++drift.renumbered;
      if (a[i].members && b[j].members) {
        const auto largest = float_diffs(a[i], b[j], nullptr);
        if (largest) keep_largest(drift.largest, *largest);
      }
    }
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    const auto it = in_b.find(identity(b[j]));
    if (it != in_b.end() && std::find(it->second.begin(), it->second.end(), j) != it->second.end()) {
      if (++drift.only_b_count <= kListed) drift.only_b.push_back(b[j].text);
    }
  }
  return drift;
}

double shade_of(const LandblockDrift& d) {
  if (!d.largest || d.largest->not_a_number) return 1.0;  // lines differ beyond a distance
  return std::min(1.0, std::log2(1.0 + static_cast<double>(d.largest->ulps)) / 24.0);
}

bool input_has_six_decimals(const Input& input) {
  for (const auto& [id, lines] : input.landblocks) {
    for (const auto& line : lines) {
      const auto members = parse_flat_object(line);
      if (members && has_six_decimals(*members)) return true;
    }
  }
  return false;
}

bool input_has_exact(const Input& input) {
  for (const auto& [id, lines] : input.landblocks) {
    for (const auto& line : lines) {
      const auto members = parse_flat_object(line);
      if (members && !has_six_decimals(*members)) return true;
    }
  }
  return false;
}

std::string member_value(const std::vector<Member>& members, const char* key) {
  const Member* m = find_member(members, key);
  return m != nullptr ? m->value : std::string();
}

common::Result<Comparison, common::ErrorChain> compare(const Input& a, const Input& b) {
  Comparison c;
  const bool a_digest = a.kind == Input::Kind::kDigest, b_digest = b.kind == Input::Kind::kDigest;
  if (!a_digest && !b_digest) {
    const bool fixed6 = input_has_six_decimals(a) || input_has_six_decimals(b);
    std::set<std::uint16_t> ids;
    for (const auto& [id, lines] : a.landblocks) ids.insert(id);
    for (const auto& [id, lines] : b.landblocks) ids.insert(id);
    static const std::vector<std::string> kNone;
    for (const std::uint16_t id : ids) {
      const auto ia = a.landblocks.find(id), ib = b.landblocks.find(id);
      const auto& la = ia != a.landblocks.end() ? ia->second : kNone;
      const auto& lb = ib != b.landblocks.end() ? ib->second : kNone;
      ++c.landblocks;
      c.lines += std::max(la.size(), lb.size());
      // A stream leaves out landblocks without lines; a directory has a file for each.
      const bool missing_a = ia == a.landblocks.end() && a.kind == Input::Kind::kDirectory;
      const bool missing_b = ib == b.landblocks.end() && b.kind == Input::Kind::kDirectory;
      if (la == lb && !missing_a && !missing_b) {
        c.map_values.emplace_back(id, 0.0);
        continue;
      }
      LandblockDrift d = compare_lines(id, la, lb, fixed6);
      d.missing_a = missing_a;
      d.missing_b = missing_b;
      if (d.drifted_lines == 0 && !missing_a && !missing_b) {  // same placements, other format
        c.map_values.emplace_back(id, 0.0);
        continue;
      }
      c.drifted_lines += d.drifted_lines;
      if (d.largest) keep_largest(c.largest, *d.largest);
      c.map_values.emplace_back(id, shade_of(d));
      c.drifted.push_back(std::move(d));
    }
    return c;
  }

  // A digest on one side or both: compare hashes.
  c.lines_known = false;
  const auto digests_of = [](const Input& input) {
    if (input.kind == Input::Kind::kDigest) return input.digests;
    std::map<std::uint16_t, Input::Digest> out;
    for (const auto& [id, lines] : input.landblocks) out[id] = Input::Digest{lines.size(), content_sha256(lines)};
    return out;
  };
  // An output can only be checked against a digest of the same format.
  const auto check_format = [](const Input& digest,
                               const Input& output) -> common::Result<common::Ok, common::ErrorChain> {
    const std::string format = member_value(digest.provenance, "format");
    const bool six = input_has_six_decimals(output), exact = input_has_exact(output);
    if ((format == "exact" && six) || (format == "fixed6" && exact)) {
      return common::Err{common::ErrorChain("the digest " + digest.path + " is of " + format + " lines, " +
                                            output.path + " holds " + (six ? "six-decimal" : "exact") +
                                            " lines: bake it again with" + (format == "exact" ? "" : "out") +
                                            " --exact")};
    }
    return common::Ok{};
  };
  if (a_digest && !b_digest) QM_TRY(check_format(a, b));
  if (b_digest && !a_digest) QM_TRY(check_format(b, a));
  const auto da = digests_of(a), db = digests_of(b);
  std::set<std::uint16_t> ids;
  for (const auto& [id, d] : da) ids.insert(id);
  for (const auto& [id, d] : db) ids.insert(id);
  for (const std::uint16_t id : ids) {
    const auto ia = da.find(id), ib = db.find(id);
    ++c.landblocks;
    const bool missing_a = ia == da.end() && (a_digest || a.kind == Input::Kind::kDirectory);
    const bool missing_b = ib == db.end() && (b_digest || b.kind == Input::Kind::kDirectory);
    const Input::Digest empty{0, content_sha256({})};
    const Input::Digest& xa = ia != da.end() ? ia->second : empty;
    const Input::Digest& xb = ib != db.end() ? ib->second : empty;
    c.lines += std::max(xa.lines, xb.lines);
    if (xa.sha256 == xb.sha256 && xa.lines == xb.lines && !missing_a && !missing_b) {
      c.map_values.emplace_back(id, 0.0);
      continue;
    }
    LandblockDrift d;
    d.landblock = id;
    d.lines_a = xa.lines;
    d.lines_b = xb.lines;
    d.missing_a = missing_a;
    d.missing_b = missing_b;
    c.map_values.emplace_back(id, 1.0);
    c.drifted.push_back(std::move(d));
  }
  if (a_digest && b_digest) {
    for (const auto& m : a.provenance) {
      if (m.key == "landblocks" || m.key == "lines" || m.key == "run_sha256") continue;
      const std::string other = member_value(b.provenance, m.key.c_str());
      if (other != m.value) c.provenance.push_back({m.key, m.value, other, std::nullopt});
    }
    for (const auto& m : b.provenance) {
      if (find_member(a.provenance, m.key) == nullptr) c.provenance.push_back({m.key, "", m.value, std::nullopt});
    }
  }
  return c;
}

std::string summary_text(const Comparison& c) {
  char buf[256];
  if (c.drifted.empty()) {
    if (c.lines_known) {
      std::snprintf(buf, sizeof buf, "%s: same — %llu LBs, %llu lines identical", kProgram,
                    static_cast<unsigned long long>(c.landblocks), static_cast<unsigned long long>(c.lines));
    } else {
      std::snprintf(buf, sizeof buf, "%s: same — %llu LBs identical", kProgram,
                    static_cast<unsigned long long>(c.landblocks));
    }
    return buf;
  }
  std::string s;
  std::snprintf(buf, sizeof buf, "%s: DRIFT — %zu of %llu LBs", kProgram, c.drifted.size(),
                static_cast<unsigned long long>(c.landblocks));
  s = buf;
  if (c.lines_known) {
    std::snprintf(buf, sizeof buf, ", %llu of %llu lines drifted, largest distance %s",
                  static_cast<unsigned long long>(c.drifted_lines), static_cast<unsigned long long>(c.lines),
                  c.largest ? describe(*c.largest).c_str() : "none (no placement kept its model and source)");
    s += buf;
  } else {
    s += " drifted (by digest: no line detail)";
  }
  return s;
}

void print_text(const Comparison& c, const Input& a, const Input& b, std::FILE* out) {
  for (const auto& d : c.drifted) {
    std::fprintf(out, "LB %s: %llu vs %llu lines%s%s\n", landblock_text(d.landblock).c_str(),
                 static_cast<unsigned long long>(d.lines_a), static_cast<unsigned long long>(d.lines_b),
                 d.missing_a ? " (missing in A)" : "", d.missing_b ? " (missing in B)" : "");
    if (d.first_line) {
      std::fprintf(out, "  line %zu:\n    A: %s\n    B: %s\n", *d.first_line,
                   d.first_a.empty() ? "(none)" : d.first_a.c_str(), d.first_b.empty() ? "(none)" : d.first_b.c_str());
      for (const auto& f : d.fields) {
        std::fprintf(out, "    %s: %s vs %s", f.field.c_str(), f.a.c_str(), f.b.c_str());
        if (f.distance) std::fprintf(out, " (%s)", describe(*f.distance).c_str());
        std::fputc('\n', out);
      }
    }
    if (a.kind != Input::Kind::kDigest && b.kind != Input::Kind::kDigest) {
      std::fprintf(out, "  %llu lines differ; %llu with other numbers, %llu only in A, %llu only in B, %llu moved",
                   static_cast<unsigned long long>(d.drifted_lines), static_cast<unsigned long long>(d.renumbered),
                   static_cast<unsigned long long>(d.only_a_count), static_cast<unsigned long long>(d.only_b_count),
                   static_cast<unsigned long long>(d.moved));
      if (d.largest) std::fprintf(out, "; largest distance %s", describe(*d.largest).c_str());
      std::fputc('\n', out);
      const auto list = [&](const char* side, const std::vector<std::string>& lines, std::uint64_t count) {
        for (const auto& l : lines) std::fprintf(out, "    only in %s: %s\n", side, l.c_str());
        if (count > lines.size()) {
          std::fprintf(out, "    only in %s: … and %llu more\n", side,
                       static_cast<unsigned long long>(count - lines.size()));
        }
      };
      list("A", d.only_a, d.only_a_count);
      list("B", d.only_b, d.only_b_count);
    }
  }
  if (!c.provenance.empty()) {
    std::fprintf(out, "provenance differs:\n");
    for (const auto& f : c.provenance) std::fprintf(out, "  %s: %s vs %s\n", f.field.c_str(), f.a.c_str(), f.b.c_str());
  } else if (a.kind == Input::Kind::kDigest && b.kind == Input::Kind::kDigest) {
    std::fprintf(out, "provenance: the same\n");
  }
  std::fprintf(out, "%s\n", summary_text(c).c_str());
}

std::string distance_json(const std::optional<Distance>& d) {
  if (!d) return "null";
  if (d->not_a_number) return "\"not comparable\"";
  return std::string("{\"ulps\":") + std::to_string(d->ulps) + ",\"at_least\":" + (d->at_least ? "true" : "false") +
         "}";
}

void print_json(const Comparison& c, std::FILE* out) {
  for (const auto& d : c.drifted) {
    std::string s = "{\"landblock\":\"" + landblock_text(d.landblock) + "\",\"lines_a\":" + std::to_string(d.lines_a) +
                    ",\"lines_b\":" + std::to_string(d.lines_b) + ",\"missing_a\":" + (d.missing_a ? "true" : "false") +
                    ",\"missing_b\":" + (d.missing_b ? "true" : "false");
    if (c.lines_known) {
      s += ",\"first_line\":" + (d.first_line ? std::to_string(*d.first_line) : std::string("null"));
      s += ",\"a\":" + common::json_quote(d.first_a) + ",\"b\":" + common::json_quote(d.first_b) + ",\"fields\":[";
      for (std::size_t i = 0; i < d.fields.size(); ++i) {
        const auto& f = d.fields[i];
        if (i > 0) s += ',';
        s += "{\"field\":" + common::json_quote(f.field) + ",\"a\":" + common::json_quote(f.a) +
             ",\"b\":" + common::json_quote(f.b) + ",\"distance\":" + distance_json(f.distance) + "}";
      }
      s += "],\"drifted_lines\":" + std::to_string(d.drifted_lines) +
           ",\"other_numbers\":" + std::to_string(d.renumbered) + ",\"only_a\":" + std::to_string(d.only_a_count) +
           ",\"only_b\":" + std::to_string(d.only_b_count) + ",\"moved\":" + std::to_string(d.moved) +
           ",\"largest\":" + distance_json(d.largest);
    }
    s += "}\n";
    std::fputs(s.c_str(), out);
  }
  std::string s = "{\"verdict\":" + std::string(c.drifted.empty() ? "\"same\"" : "\"drift\"") +
                  ",\"landblocks\":" + std::to_string(c.landblocks) +
                  ",\"drifted_landblocks\":" + std::to_string(c.drifted.size());
  if (c.lines_known) {
    s += ",\"lines\":" + std::to_string(c.lines) + ",\"drifted_lines\":" + std::to_string(c.drifted_lines) +
         ",\"largest\":" + distance_json(c.largest);
  }
  s += ",\"provenance\":[";
  for (std::size_t i = 0; i < c.provenance.size(); ++i) {
    if (i > 0) s += ',';
    s += "{\"field\":" + common::json_quote(c.provenance[i].field) + ",\"a\":" + common::json_quote(c.provenance[i].a) +
         ",\"b\":" + common::json_quote(c.provenance[i].b) + "}";
  }
  s += "]}\n";
  std::fputs(s.c_str(), out);
}

}  // namespace

int run_drift_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, out);
      return kExitSame;
    }
  }
  auto options = parse_options(args);
  if (!options.ok()) {
    std::fprintf(err, "%s: %s\n\n%s", kProgram, options.error().c_str(), kUsage);
    return kExitUsage;
  }
  const auto fail = [&](const common::ErrorChain& e) {
    std::fputs(common::render_report(e).c_str(), err);
    return kExitUsage;
  };
  auto a = load_input(options->a);
  if (!a.ok()) return fail(a.error());
  auto b = load_input(options->b);
  if (!b.ok()) return fail(b.error());
  auto c = compare(*a, *b);
  if (!c.ok()) return fail(c.error());
  if (options->json) print_json(*c, out);
  else print_text(*c, *a, *b, out);
  if (options->map) {
    std::ofstream svg(*options->map, std::ios::binary);
    svg << drift_map_svg(c->map_values, summary_text(*c));
    svg.close();
    if (!svg) return fail(common::ErrorChain(std::strerror(errno)).context("write " + *options->map));
  }
  return c->drifted.empty() ? kExitSame : kExitDrift;
}

}  // namespace quillmoor::drift_tool
