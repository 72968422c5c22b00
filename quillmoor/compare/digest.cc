/*
 * Writes and reads the digest manifest. DigestManifest collects one JSON line per landblock
 * through add or add_hashed, which must come in bake order, and finish appends the totals line.
 * Each landblock line goes into two places: the copy without stages feeds the running SHA-256
 * behind run_sha256, and the copy with stages goes into the manifest text. read_digest parses the
 * text line by line into a map keyed by landblock id and a list of the totals members. It treats a
 * line with no "landblock" member but with "run_sha256" as the totals line.
 */
#include "quillmoor/compare/digest.h"

#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/world_bake/landblock_list.h"

namespace quillmoor::compare {

using common::Json;

void DigestManifest::add(std::uint16_t landblock, std::span<const std::string> lines,
                         const std::optional<scenery_bake::StageDigest>& stages) {
  // lines_sha256 hashes each line followed by a line feed, the same bytes --out writes, so the
  // digest matches the output file.
  add_hashed(landblock, lines.size(), lines_sha256(lines), stages);
}

void DigestManifest::add_hashed(std::uint16_t landblock, std::uint64_t lines, std::string_view sha256,
                                const std::optional<scenery_bake::StageDigest>& stages) {
  // hex_id(landblock, 4) gives four hexadecimal digits with a 0x prefix, as the tests expect:
  // 0xA9B4 becomes "0xA9B4" and 0x0001 becomes "0x0001".
  Json line = Json::object()
                  .set("landblock", Json::string(common::hex_id(landblock, 4)))
                  .set("lines", Json::number(lines))
                  .set("sha256", Json::string(sha256));
  // This has to happen before the stages member is set below, because the run hash must see the
  // line without its stages.
  run_->update(line.dump()).update("\n");
  if (stages) {
    Json digests = Json::object();
    // There is one member per stage, named by stage_name and written in Stage order 0 to
    // kStages-1. read_digest looks the members up by those same names.
    for (std::size_t s = 0; s < scenery_bake::kStages; ++s) {
      digests.set(scenery_bake::stage_name(static_cast<scenery_bake::Stage>(s)),
                  Json::string(scenery_bake::stage_digest_hex((*stages)[s])));
    }
    line.set("stages", std::move(digests));
  }
  // The manifest keeps the full line, with its stages when there are any.
  landblock_lines_ += line.dump();
  landblock_lines_ += '\n';
  ++landblocks_;
  lines_ += lines;
}

// This is const and hashes a copy of the running hasher, so it can be called more than once and
// gives the same totals each time. Members are written in a fixed order, and read_digest keeps
// that order in Digest::totals. The narrow fields are widened to the integer types Json::number
// takes.
std::string DigestManifest::finish(const DigestRun& run, const Provenance& p) const {
  const Json totals = Json::object()
                          .set("landblocks", Json::number(landblocks_))
                          .set("lines", Json::number(lines_))
                          .set("run_sha256", Json::string(Sha256(*run_).hex_digest()))
                          .set("format", Json::string(run.format))
                          .set("heights", Json::string(run.heights))
                          .set("compiler", Json::string(p.compiler))
                          .set("target", Json::string(p.target))
                          .set("build_type", Json::string(p.build_type))
                          .set("optimisation", Json::string(p.optimisation))
                          .set("march", Json::string(p.march))
                          .set("flt_eval_method", Json::number(std::int64_t{p.flt_eval_method}))
                          .set("libc", Json::string(p.libc))
                          .set("cpu_fma", Json::string(p.cpu_fma))
                          .set("cpu_avx2", Json::string(p.cpu_avx2))
                          .set("cpu_avx512f", Json::string(p.cpu_avx512f))
                          .set("glibc_tunables", Json::string(p.glibc_tunables))
                          .set("threads", Json::number(std::uint64_t{run.threads}))
                          .set("bake_order", Json::string(run.bake_order))
                          .set("portal_bytes", Json::number(run.portal_bytes))
                          .set("cell_bytes", Json::number(run.cell_bytes));
  // The landblock lines come first and the totals line last, each ending in a line feed.
  return landblock_lines_ + totals.dump() + "\n";
}

// This is a linear search that returns the first match. A missing key and an empty value both give
// "".
std::string Digest::total(std::string_view key) const {
  for (const auto& [k, v] : totals) {
    if (k == key) return v;
  }
  return "";
}

// This accepts both kinds of manifest line: a landblock line (with sha256) and a totals line (with
// run_sha256).
bool is_digest_line(std::string_view line) {
  const auto object = Json::parse(line);
  return object.ok() && object->is_object() &&
         (object->find("sha256") != nullptr || object->find("run_sha256") != nullptr);
}

// The callback returns false to stop the walk. The error is kept in `failure` and checked after
// the loop, because the lambda cannot return a Result.
common::Result<Digest, common::ErrorChain> read_digest(std::string_view text) {
  Digest digest;
  bool totals = false;
  std::optional<common::ErrorChain> failure;
  common::for_each_line(text, [&](std::string_view line, std::size_t number) {
    // Blank lines are skipped but still counted, so the line numbers in errors match the file; a
    // leading blank line makes the next line number 2.
    if (line.empty()) return true;
    const auto bad = [&] {
      failure = common::ErrorChain("not a digest line at line " + std::to_string(number));
      return false;
    };
    auto object = Json::parse(line);
    if (!object.ok() || !object->is_object()) return bad();
    if (object->find("landblock") == nullptr) {
      if (object->find("run_sha256") == nullptr) return bad();
      // If there is a second totals line, it replaces the first instead of adding to it.
      digest.totals.clear();
      for (const auto& [key, value] : object->members()) digest.totals.emplace_back(key, value.text());
      totals = true;
      return true;
    }
    const auto id = object->string_member("landblock");
    const auto lines = object->unsigned_member("lines");
    const auto sha256 = object->string_member("sha256");
    // All three members are required. The tests show that "lines":-2 fails unsigned_member and
    // that a line without sha256 is rejected.
    if (!id || !lines || !sha256) return bad();
    // A malformed id, such as the three-digit "0xA9B" in the tests, is rejected here.
    const auto landblock = world_bake::parse_landblock_id(*id);
    if (!landblock) return bad();
    // If the same landblock appears twice, the later line overwrites the earlier entry, including
    // any stages it had.
    Digest::Landblock& entry = digest.landblocks[landblock.value()];
    entry = Digest::Landblock{*lines, *sha256, std::nullopt};
    if (const Json* stages = object->find("stages")) {
      scenery_bake::StageDigest values{};
      // The member count must be exactly kStages. Together with the lookup of every stage name
      // below, this rejects both missing and extra stages.
      if (!stages->is_object() || stages->members().size() != scenery_bake::kStages) return bad();
      for (std::size_t s = 0; s < scenery_bake::kStages; ++s) {
        const auto hex = stages->string_member(scenery_bake::stage_name(static_cast<scenery_bake::Stage>(s)));
        // Each 16-digit value is split into its high and low eight digits and parsed separately;
        // any other length fails.
        const auto value = hex && hex->size() == 16 ? common::parse_hex(hex->substr(0, 8)) : std::nullopt;
        const auto low = hex && hex->size() == 16 ? common::parse_hex(hex->substr(8)) : std::nullopt;
        if (!value || !low) return bad();
        // The halves are joined as high << 32 | low; for example, "00000001" and "00000002" give
        // 0x0000000100000002.
        values[s] = std::uint64_t{*value} << 32 | *low;
      }
      entry.stages = values;
    }
    return true;
  });
  if (failure) return common::Err{std::move(*failure)};
  // A file with only landblock lines is an error, so a truncated manifest is never taken as
  // complete.
  if (!totals) return common::Err{common::ErrorChain("the digest has no totals line")};
  return digest;
}

}  // namespace quillmoor::compare
