#include "quillmoor/compare/digest.h"

#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/world_bake/landblock_list.h"

namespace quillmoor::compare {

using common::Json;

void DigestManifest::add(std::uint16_t landblock, std::span<const std::string> lines) {
  landblock_lines_ += Json::object()
                          .set("landblock", Json::string(common::hex_id(landblock, 4)))
                          .set("lines", Json::number(std::uint64_t{lines.size()}))
                          .set("sha256", Json::string(lines_sha256(lines)))
                          .dump();
  landblock_lines_ += '\n';
  ++landblocks_;
  lines_ += lines.size();
}

std::string DigestManifest::finish(const DigestRun& run, const Provenance& p) const {
  const Json totals = Json::object()
                          .set("landblocks", Json::number(landblocks_))
                          .set("lines", Json::number(lines_))
                          .set("run_sha256", Json::string(sha256_hex(landblock_lines_)))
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
  return landblock_lines_ + totals.dump() + "\n";
}

std::string Digest::total(std::string_view key) const {
  for (const auto& [k, v] : totals) {
    if (k == key) return v;
  }
  return "";
}

bool is_digest_line(std::string_view line) {
  const auto object = Json::parse(line);
  return object.ok() && object->is_object() &&
         (object->find("sha256") != nullptr || object->find("run_sha256") != nullptr);
}

common::Result<Digest, common::ErrorChain> read_digest(std::string_view text) {
  Digest digest;
  bool totals = false;
  std::optional<common::ErrorChain> failure;
  common::for_each_line(text, [&](std::string_view line, std::size_t number) {
    if (line.empty()) return true;
    const auto bad = [&] {
      failure = common::ErrorChain("not a digest line at line " + std::to_string(number));
      return false;
    };
    auto object = Json::parse(line);
    if (!object.ok() || !object->is_object()) return bad();
    if (object->find("landblock") == nullptr) {
      if (object->find("run_sha256") == nullptr) return bad();
      digest.totals.clear();
      for (const auto& [key, value] : object->members()) digest.totals.emplace_back(key, value.text());
      totals = true;
      return true;
    }
    const auto id = object->string_member("landblock");
    const auto lines = object->unsigned_member("lines");
    const auto sha256 = object->string_member("sha256");
    if (!id || !lines || !sha256) return bad();
    const auto landblock = world_bake::parse_landblock_id(*id);
    if (!landblock) return bad();
    digest.landblocks[landblock.value()] = Digest::Landblock{*lines, *sha256};
    return true;
  });
  if (failure) return common::Err{std::move(*failure)};
  if (!totals) return common::Err{common::ErrorChain("the digest has no totals line")};
  return digest;
}

}  // namespace quillmoor::compare
