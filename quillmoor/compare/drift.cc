/*
 * Loads bake outputs and compares two of them. load_bake turns a path into a BakeInput: a
 * directory of landblock files, a stream of landblock-framed lines, a digest manifest or a trace,
 * decided by the path type and the file's first non-empty line. compare_bakes pairs the two inputs
 * landblock by landblock. Two line inputs go through compare_lines, which reports positional
 * drift, identity matches and float distances. A digest on either side reduces the comparison to
 * hashes and stage digests. add_stages then fills a line comparison's stage fields from two
 * separate digests, after checking that each digest belongs to its bake.
 */
#include "quillmoor/compare/drift.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "quillmoor/common/file_io.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/world_bake/placement_line.h"
#include "quillmoor/world_bake/stream_line.h"

namespace quillmoor::compare {

using world_bake::LineMember;

namespace {

// The path is passed through lossy_utf8 so the message stays valid UTF-8 whatever bytes the path
// holds.
common::ErrorChain read_error(const common::IoError& error, const std::string& path) {
  return common::ErrorChain(error.message()).context("read " + common::lossy_utf8(path));
}

// This is a linear search that returns the first member with the key, or nullptr.
const LineMember* find_member(const std::vector<LineMember>& members, const std::string& key) {
  for (const auto& m : members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

}  // namespace

common::Result<BakeInput, common::ErrorChain> load_bake(const std::string& path) {
  BakeInput input;
  input.path = path;
  std::error_code ec;
  // The error_code overload does not throw; if the check fails, the path is treated as something
  // other than a directory.
  if (std::filesystem::is_directory(path, ec)) {
    input.kind = BakeInput::Kind::kDirectory;
    QM_ASSIGN_OR_RETURN(input.landblocks, world_bake::read_line_directory(path));
    // A directory with no landblock files is an error, not an empty bake.
    if (input.landblocks.empty()) return common::Err{common::ErrorChain("no 0xXXXX.scenery.jsonl files in " + path)};
    return input;
  }
  if (!std::filesystem::exists(path, ec)) return common::Err{common::ErrorChain("no such file or directory: " + path)};
  auto text = common::read_whole_file(path);
  if (!text.ok()) return common::Err{read_error(text.error(), path)};
  bool digest = false, trace = false;
  // Only the first non-empty line decides the kind; returning false ends the walk there.
  common::for_each_line(*text, [&](std::string_view line, std::size_t) {
    if (line.empty()) return true;
    digest = is_digest_line(line);
    trace = scenery_bake::is_trace_line(line);
    return false;
  });
  // Trace is tested before digest, so a first line that both predicates accept is read as a trace.
  if (trace) {
    input.kind = BakeInput::Kind::kTrace;
    auto read = scenery_bake::read_trace(*text);
    if (!read.ok()) return common::Err{std::move(read).error().context("read " + path)};
    input.trace = std::move(read).value();
    return input;
  }
  if (digest) {
    input.kind = BakeInput::Kind::kDigest;
    auto read = read_digest(*text);
    if (!read.ok()) return common::Err{std::move(read).error().context("read " + path)};
    input.digest = std::move(read).value();
    return input;
  }
  // Anything else must be a stream. Every non-empty line has to parse as a stream line; lines are
  // grouped by their landblock and keep their file order within it.
  input.kind = BakeInput::Kind::kStream;
  std::optional<common::ErrorChain> failure;
  common::for_each_line(*text, [&](std::string_view line, std::size_t number) {
    if (line.empty()) return true;
    auto framed = world_bake::parse_stream_line(line);
    if (!framed) {
      failure = common::ErrorChain("not a stream line (led by \"landblock\") at line " + std::to_string(number))
                    .context("read " + path);
      return false;
    }
    input.landblocks[framed->landblock].push_back(std::move(framed->line));
    return true;
  });
  if (failure) return common::Err{std::move(*failure)};
  return input;
}

namespace {

// A line made comparable across formats: its members, and a key that is
// equal for two lines exactly when they stand for the same placement in
// the coarser of the two formats.
struct Line {
  // This points into the caller's strings, so a Line must not outlive the vectors passed to
  // compare_lines.
  std::string_view text;  // in the input
  // This is nullopt when the text does not parse into members. Such a line is then compared by its
  // raw text.
  std::optional<std::vector<LineMember>> members;
  bool six = false;        // six decimals
  bool canonical = false;  // keyed by `canonical_key`, not by the text
  std::string canonical_key;
  // Lines compare by canonical_key when one was built, and by their exact text otherwise.
  std::string_view key() const { return canonical ? std::string_view(canonical_key) : text; }
};

// A member's value as the coarser format shows it.
std::string canonical_value(const LineMember& m, bool six, bool fixed6) {
  // Only float members of exact lines are rewritten, and only when the comparison is in six
  // decimals. If the value does not read as a float, it is kept as written.
  if (!world_bake::is_float_key(m.key) || six || !fixed6) return m.value;
  const auto value = world_bake::member_float(m);
  return value ? world_bake::format_fixed6(*value) : m.value;
}

// The line as the coarser format shows it, member by member.
std::string canonical_line(const Line& line, bool fixed6) {
  // The key follows member order, so two lines with the same members in a different order get
  // different keys.
  std::string key;
  for (const auto& m : *line.members) {
    key += m.key;
    key += '=';
    key += canonical_value(m, line.six, fixed6);
    key += ';';
  }
  return key;
}

// Both sides' lines of one landblock.
LandblockDrift compare_lines(std::uint16_t id, const std::vector<std::string>& a_text,
                             const std::vector<std::string>& b_text, bool fixed6) {
  // Counts are taken from the raw inputs, before any parsing.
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
      l.members = world_bake::line_members(t);
      l.six = l.members && world_bake::has_six_decimals(*l.members);
      // A key is built only when comparing in six decimals. Exact-against-exact lines compare byte
      // for byte.
      l.canonical = l.members.has_value() && fixed6;
      if (l.canonical) l.canonical_key = canonical_line(l, fixed6);
      lines.push_back(std::move(l));
    }
    return lines;
  };
  const std::vector<Line> a = make(a_text), b = make(b_text);
  const std::size_t common_lines = std::min(a.size(), b.size());
  // The differing float members of two lines, measured.
  const auto float_diffs = [&](const Line& x, const Line& y, std::vector<FieldDiff>* out) {
    // This walks x's members only, and looks each one up in y by key. Non-float members are listed
    // only when their text differs, and get no distance. Float members that agree in the coarser
    // format are skipped. The largest distance found is returned. With out == nullptr, it only
    // measures.
    std::optional<Distance> largest;
    for (const auto& m : *x.members) {
      const LineMember* other = find_member(*y.members, m.key);
      if (other == nullptr) {
        if (out != nullptr) out->push_back({m.key, m.value, "(absent)", std::nullopt});
        continue;
      }
      if (!world_bake::is_float_key(m.key)) {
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
  // Positional pass: line i is compared with line i. Indices past the shorter side always count as
  // drifted; for example, with 3 lines against 2 matching ones, only i = 2 drifts and first_b
  // stays empty. Only the first drifted index keeps its texts and field differences; later ones
  // are just counted.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < common_lines && a[i].key() == b[i].key()) continue;
    ++drift.drifted_lines;
    if (drift.first_line) continue;
    drift.first_line = i;
    drift.first_a = i < a.size() ? std::string(a[i].text) : std::string();
    drift.first_b = i < b.size() ? std::string(b[i].text) : std::string();
    // Field differences are listed only when both lines exist and both parsed.
    if (i < common_lines && a[i].members && b[i].members) float_diffs(a[i], b[i], &drift.fields);
  }
  // Match the placements by identity (model and source: every member but
  // the floats), in order: unmatched ones are on one side only, matched
  // ones at another index moved, and matched ones whose numbers differ are
  // measured.
  const auto identity = [](const Line& l) {
    // The leading line feed keeps the identities of unparsed lines apart from the key=value
    // identities built from members.
    if (!l.members) {
      std::string text = "\n";
      text += l.text;
      return text;
    }
    std::string who;
    for (const auto& m : *l.members) {
      if (!world_bake::is_float_key(m.key)) who += m.key + "=" + m.value + ";";
    }
    return who;
  };
  std::map<std::string, std::vector<std::size_t>> in_b;  // identity -> indices of b, last first
  // Indices go in from last to first, so back() is always the smallest unmatched index. If b holds
  // one identity at 1 and 4, the vector is [4, 1], and a's first match takes 1.
  for (std::size_t j = b.size(); j-- > 0;) in_b[identity(b[j])].push_back(j);
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto it = in_b.find(identity(a[i]));
    if (it == in_b.end() || it->second.empty()) {
      // Every unmatched line is counted, but only the first kListedLines are kept as text.
      if (++drift.only_a_count <= kListedLines) drift.only_a.emplace_back(a[i].text);
      continue;
    }
    const std::size_t j = it->second.back();
    it->second.pop_back();
    if (j != i) ++drift.moved;
    // A matched pair whose keys differ counts as renumbered. Its largest float distance feeds the
    // landblock's largest, over every matched pair and not only the first drifted line.
    if (a[i].key() != b[j].key()) {
      ++drift.renumbered;
      if (a[i].members && b[j].members) {
        const auto largest = float_diffs(a[i], b[j], nullptr);
        if (largest) keep_largest(drift.largest, *largest);
      }
    }
  }
  for (std::size_t j = 0; j < b.size(); ++j) {
    const auto it = in_b.find(identity(b[j]));
    // Indices still in in_b were never popped by a match, so they are b's unmatched lines.
    if (it != in_b.end() && std::find(it->second.begin(), it->second.end(), j) != it->second.end()) {
      if (++drift.only_b_count <= kListedLines) drift.only_b.emplace_back(b[j].text);
    }
  }
  return drift;
}

double shade_of(const LandblockDrift& d) {
  // The shade is full when no distance was measured (only membership or non-float members differ)
  // or when a value is NaN.
  if (!d.largest || d.largest->not_a_number) return 1.0;  // lines differ beyond a distance
  // The shade grows with the logarithm of the distance, capped at 1: 1 ulp gives 1/24 (about
  // 0.04), 255 ulps give 8/24, and 2^24 - 1 ulps or more give 1.0.
  return std::min(1.0, std::log2(1.0 + static_cast<double>(d.largest->ulps)) / 24.0);
}

// The format of an input's lines, told by its first placement line (a bake
// writes every line in one format): six decimals, exact, or none when it
// holds no line that reads as one.
enum class InputFormat { kNone, kSixDecimals, kExact };

// This returns on the first line that parses into members, in the order the landblocks container
// iterates.
InputFormat input_format(const BakeInput& input) {
  for (const auto& [id, lines] : input.landblocks) {
    for (const auto& line : lines) {
      const auto members = world_bake::line_members(line);
      if (members) return world_bake::has_six_decimals(*members) ? InputFormat::kSixDecimals : InputFormat::kExact;
    }
  }
  return InputFormat::kNone;
}

}  // namespace

common::Result<Comparison, common::ErrorChain> compare_bakes(const BakeInput& a, const BakeInput& b) {
  Comparison c;
  if (a.kind == BakeInput::Kind::kTrace || b.kind == BakeInput::Kind::kTrace) {
    if (a.kind != b.kind) {
      return common::Err{common::ErrorChain(
          "a trace compares with a trace only: " + (a.kind == BakeInput::Kind::kTrace ? b.path : a.path) + " is none")};
    }
    // A trace comparison has no placement lines, so line counts are marked unknown.
    c.lines_known = false;
    c.trace = compare_traces(a.trace, b.trace);
    return c;
  }
  const bool a_digest = a.kind == BakeInput::Kind::kDigest, b_digest = b.kind == BakeInput::Kind::kDigest;
  if (!a_digest && !b_digest) {
    // If either side is six-decimal, both sides compare in six decimals, so the exact side's
    // floats are rounded before keys are compared.
    const bool fixed6 = input_format(a) == InputFormat::kSixDecimals || input_format(b) == InputFormat::kSixDecimals;
    std::set<std::uint16_t> ids;
    for (const auto& [id, lines] : a.landblocks) ids.insert(id);
    for (const auto& [id, lines] : b.landblocks) ids.insert(id);
    // A landblock absent from one side compares as having no lines.
    static const std::vector<std::string> kNone;
    for (const std::uint16_t id : ids) {
      const auto ia = a.landblocks.find(id), ib = b.landblocks.find(id);
      const auto& la = ia != a.landblocks.end() ? ia->second : kNone;
      const auto& lb = ib != b.landblocks.end() ? ib->second : kNone;
      ++c.landblocks;
      // The total line count takes the longer side of each landblock.
      c.lines += std::max(la.size(), lb.size());
      // A stream leaves out landblocks without lines; a directory has a file for each.
      const bool missing_a = ia == a.landblocks.end() && a.kind == BakeInput::Kind::kDirectory;
      const bool missing_b = ib == b.landblocks.end() && b.kind == BakeInput::Kind::kDirectory;
      // Identical line vectors need no parsing; this is the common case.
      if (la == lb && !missing_a && !missing_b) {
        c.shades.emplace_back(id, 0.0);
        continue;
      }
      LandblockDrift d = compare_lines(id, la, lb, fixed6);
      d.missing_a = missing_a;
      d.missing_b = missing_b;
      // The texts differ but every canonical key matches, so the landblock is shaded as unchanged
      // and not listed as drifted.
      if (d.drifted_lines == 0 && !missing_a && !missing_b) {  // same placements, other format
        c.shades.emplace_back(id, 0.0);
        continue;
      }
      c.drifted_lines += d.drifted_lines;
      if (d.largest) keep_largest(c.largest, *d.largest);
      c.shades.emplace_back(id, shade_of(d));
      c.drifted.push_back(std::move(d));
    }
    return c;
  }

  // A digest on one side or both: compare hashes.
  c.lines_known = false;
  c.both_digests = a_digest && b_digest;
  const auto digests_of = [](const BakeInput& input) {
    // A digest's entries are used as read. Line inputs are hashed here the same way the manifest
    // hashes --out.
    if (input.kind == BakeInput::Kind::kDigest) return input.digest.landblocks;
    std::map<std::uint16_t, Digest::Landblock> out;
    for (const auto& [id, lines] : input.landblocks)
      out[id] = Digest::Landblock{lines.size(), lines_sha256(lines), std::nullopt};
    return out;
  };
  // An output can only be checked against a digest of the same format.
  const auto check_format = [](const BakeInput& digest,
                               const BakeInput& output) -> common::Result<common::Ok, common::ErrorChain> {
    // total returns "" when the digest has no format member; no format then matches, so such a
    // digest passes this check.
    const std::string format = digest.digest.total("format");
    const InputFormat lines = input_format(output);
    const bool six = lines == InputFormat::kSixDecimals, exact = lines == InputFormat::kExact;
    // An output with no readable line (kNone) passes the check too.
    if ((format == "exact" && six) || (format == "fixed6" && exact)) {
      return common::Err{common::ErrorChain("the digest " + digest.path + " is of " + format + " lines, " +
                                            output.path + " holds " + (six ? "six-decimal" : "exact") +
                                            " lines: bake it again with" + (format == "exact" ? "" : "out") +
                                            " --exact")};
    }
    return common::Ok{};
  };
  // Only a comparison between lines and a digest needs hashing here; two digests compare their
  // stored strings.
  if (a_digest != b_digest && !kSha256Available) {
    return common::Err{common::ErrorChain(
        "this build has no SHA-256 (configured with QUILLMOOR_DIGEST=OFF): lines cannot be checked against a digest")};
  }
  if (a_digest && !b_digest) QM_TRY(check_format(a, b));
  if (b_digest && !a_digest) QM_TRY(check_format(b, a));
  const auto da = digests_of(a), db = digests_of(b);
  std::set<std::uint16_t> ids;
  for (const auto& [id, d] : da) ids.insert(id);
  for (const auto& [id, d] : db) ids.insert(id);
  // An absent landblock compares as empty: zero lines and the hash of no bytes.
  const Digest::Landblock empty{0, lines_sha256({}), std::nullopt};
  for (const std::uint16_t id : ids) {
    const auto ia = da.find(id), ib = db.find(id);
    ++c.landblocks;
    // Absence counts as missing only for a digest or a directory; a stream leaves out landblocks
    // without lines, so absence there means empty.
    const bool missing_a = ia == da.end() && (a_digest || a.kind == BakeInput::Kind::kDirectory);
    const bool missing_b = ib == db.end() && (b_digest || b.kind == BakeInput::Kind::kDirectory);
    const Digest::Landblock& xa = ia != da.end() ? ia->second : empty;
    const Digest::Landblock& xb = ib != db.end() ? ib->second : empty;
    // Stages are compared only when both sides carry them; stages_known records whether any
    // landblock had them.
    const bool stages = xa.stages.has_value() && xb.stages.has_value();
    c.stages_known = c.stages_known || stages;
    const std::optional<scenery_bake::Stage> stage =
        stages ? scenery_bake::first_differing_stage(*xa.stages, *xb.stages) : std::nullopt;
    c.lines += std::max(xa.lines, xb.lines);
    if (xa.sha256 == xb.sha256 && xa.lines == xb.lines && !missing_a && !missing_b) {
      // The output is the same but a stage digest differs; this is counted under the first
      // differing stage.
      if (stage) ++c.same_output_by_stage[*stage];
      c.shades.emplace_back(id, 0.0);
      continue;
    }
    LandblockDrift d;
    d.landblock = id;
    d.lines_a = xa.lines;
    d.lines_b = xb.lines;
    d.missing_a = missing_a;
    d.missing_b = missing_b;
    d.stages_known = stages;
    d.first_stage = stage;
    if (stage) ++c.drifted_by_stage[*stage];
    // A hash gives no distance, so every drifted landblock gets a full shade.
    c.shades.emplace_back(id, 1.0);
    c.drifted.push_back(std::move(d));
  }
  if (c.both_digests) {
    // Provenance lists every totals member whose text differs, except the counts and run hash,
    // which follow from the output. A key missing from b shows an empty b value.
    for (const auto& [key, value] : a.digest.totals) {
      if (key == "landblocks" || key == "lines" || key == "run_sha256") continue;
      const std::string other = b.digest.total(key);
      if (other != value) c.provenance.push_back({key, value, other, std::nullopt});
    }
    // Keys only in b are added with an empty a value.
    for (const auto& [key, value] : b.digest.totals) {
      bool in_a = false;
      for (const auto& [k, v] : a.digest.totals) in_a = in_a || k == key;
      if (!in_a) c.provenance.push_back({key, "", value, std::nullopt});
    }
  }
  return c;
}

// Both inputs must be lines, and each must be paired with a digest. Each pair is first compared
// through compare_bakes, which also runs the format check, and any drift is an error. The two
// digests are then compared for their stages. The results replace c's provenance and stage counts.
// drifted_by_stage is rebuilt only for the landblocks already in c.drifted.
common::Result<common::Ok, common::ErrorChain> add_stages(Comparison& c, const BakeInput& a, const BakeInput& b,
                                                          const BakeInput& stages_a, const BakeInput& stages_b) {
  using Kind = BakeInput::Kind;
  for (const BakeInput* input : {&a, &b}) {
    if (input->kind != Kind::kDirectory && input->kind != Kind::kStream) {
      return common::Err{
          common::ErrorChain("stage digests go with lines on both sides; " + input->path + " holds no lines")};
    }
  }
  for (const auto& [lines, digest] : {std::pair{&a, &stages_a}, std::pair{&b, &stages_b}}) {
    if (digest->kind != Kind::kDigest) {
      return common::Err{common::ErrorChain(digest->path + " is not a digest (quillmoor-bake --digest)")};
    }
    auto same = compare_bakes(*lines, *digest);
    if (!same.ok()) return common::Err{std::move(same).error()};
    if (!same->drifted.empty()) {
      // The error names the number of differing landblocks and the id of the first one.
      return common::Err{common::ErrorChain("the digest " + digest->path + " is not of the bake " + lines->path + ": " +
                                            std::to_string(same->drifted.size()) + " LBs differ, the first " +
                                            common::hex_id(same->drifted.front().landblock, 4))};
    }
  }
  auto stages = compare_bakes(stages_a, stages_b);
  if (!stages.ok()) return common::Err{std::move(stages).error()};
  if (!stages->stages_known) {
    return common::Err{common::ErrorChain("the digests " + stages_a.path + " and " + stages_b.path +
                                          " have no stage digests on both sides")};
  }
  c.stages_known = true;
  c.both_digests = true;
  c.provenance = std::move(stages->provenance);
  c.same_output_by_stage = std::move(stages->same_output_by_stage);
  c.drifted_by_stage.clear();
  for (LandblockDrift& d : c.drifted) {
    const auto ia = stages_a.digest.landblocks.find(d.landblock);
    const auto ib = stages_b.digest.landblocks.find(d.landblock);
    // Landblocks missing from either digest, or without stages, are left as they were and are not
    // counted by stage.
    if (ia == stages_a.digest.landblocks.end() || ib == stages_b.digest.landblocks.end() || !ia->second.stages ||
        !ib->second.stages) {
      continue;
    }
    d.stages_known = true;
    d.first_stage = scenery_bake::first_differing_stage(*ia->second.stages, *ib->second.stages);
    if (d.first_stage) ++c.drifted_by_stage[*d.first_stage];
  }
  return common::Ok{};
}

}  // namespace quillmoor::compare
