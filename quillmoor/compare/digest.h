// The digest manifest of a bake (quillmoor-bake --digest FILE), JSON Lines:
//
//   {"landblock":"0xA9B4","lines":37,"sha256":"…","stages":{"terrain":"…",…}}   one per landblock
//   {"landblocks":169,"lines":6627,"run_sha256":"…","format":"exact",…}
//
// A landblock's sha256 is SHA-256 of exactly the bytes --out writes for it
// in the chosen format (each line and a line feed; an empty landblock
// hashes the empty content); its stages are the 64-bit digests of each
// stage of its bake, in bake order (scenery_bake/stage_digest.h), as 16
// hexadecimal digits each. run_sha256 is SHA-256 of the landblock lines of
// the manifest without their stages, each with its line feed: the digest of
// the output alone, as manifests without stages had it. The last line also names the
// height mode and where the numbers came from: compiler, target, build
// flags, C library, the CPU features the math library dispatches on, the
// archives' sizes and the run's threads and bake order.
//
// DigestManifest writes it, read_digest reads it back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/compare/provenance.h"
#include "quillmoor/compare/sha256.h"
#include "quillmoor/scenery_bake/stage_digest.h"

namespace quillmoor::compare {

struct DigestRun {
  std::string format;   // "fixed6" or "exact"
  std::string heights;  // "triangle-plane" or "bilinear-with-slope"
  unsigned threads = 1;
  std::string bake_order;  // "id", "reverse", "shuffle:SEED"
  std::uint64_t portal_bytes = 0, cell_bytes = 0;
};

class DigestManifest {
 public:
  // One landblock's lines, as --out writes them, and the digests of its
  // bake's stages when there are any; call in bake order.
  void add(std::uint16_t landblock, std::span<const std::string> lines,
           const std::optional<scenery_bake::StageDigest>& stages = std::nullopt);
  // The same, the lines already counted and hashed (lines_sha256) by the caller.
  void add_hashed(std::uint16_t landblock, std::uint64_t lines, std::string_view sha256,
                  const std::optional<scenery_bake::StageDigest>& stages);
  // The whole manifest, the totals line last.
  std::string finish(const DigestRun& run, const Provenance& provenance) const;

 private:
  std::string landblock_lines_;
  std::unique_ptr<Sha256> run_ = std::make_unique<Sha256>();
  std::uint64_t landblocks_ = 0, lines_ = 0;
};

// A manifest read back.
struct Digest {
  struct Landblock {
    std::uint64_t lines = 0;
    std::string sha256;
    std::optional<scenery_bake::StageDigest> stages;
  };
  std::map<std::uint16_t, Landblock> landblocks;
  // Every member of the totals line, in order, as text (a string's
  // content, a number's digits).
  std::vector<std::pair<std::string, std::string>> totals;

  // The text of the totals member `key`, or "".
  std::string total(std::string_view key) const;
};

// True when `line` (the first of a file) is a digest's line, not a
// placement or stream line.
bool is_digest_line(std::string_view line);

// The manifest in `text`. The error names the line that is no digest line
// (counted from 1), or says that the totals line is missing.
common::Result<Digest, common::ErrorChain> read_digest(std::string_view text);

}  // namespace quillmoor::compare
