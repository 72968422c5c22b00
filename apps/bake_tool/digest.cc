/*
 * Computes SHA-256 digests and builds the digest manifest. sha256_hex hashes bytes with
 * libcrypto's one-shot EVP_Digest, or returns an empty string when the build leaves digests out.
 * current_provenance collects compiler, target, build flags, C library and CPU features from
 * predefined macros, build defines and the environment. DigestManifest gathers one JSON line per
 * landblock through add, and finish then appends a totals line. Callers add landblocks in bake
 * order. finish hashes the gathered landblock text itself, so run_sha256 changes whenever any
 * landblock's order, line count or content changes.
 */
#include "apps/bake_tool/digest.h"

#if QUILLMOOR_DIGEST
#include <openssl/evp.h>
#endif

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#include "quillmoor/common/hex.h"
#include "quillmoor/common/json_quote.h"

// Set by the build (apps/bake_tool/CMakeLists.txt).
#ifndef QUILLMOOR_BUILD_TYPE
#define QUILLMOOR_BUILD_TYPE ""
#endif
#ifndef QUILLMOOR_CXX_FLAGS
// With neither define passed, build_type is empty and last_flag finds nothing, so optimisation
// becomes "none" and march "default".
#define QUILLMOOR_CXX_FLAGS ""
#endif

namespace quillmoor::bake_tool {

#if QUILLMOOR_DIGEST
const bool kDigestSupported = true;

std::string sha256_hex(std::string_view bytes) {
  // EVP_MAX_MD_SIZE bounds every digest libcrypto produces. EVP_Digest writes the real length into
  // size (32 bytes for SHA-256), and only those bytes become hex.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &size, EVP_sha256(), nullptr);
  return common::hex_bytes(std::span<const unsigned char>(md, size));
}
#else
const bool kDigestSupported = false;

// In this build every sha256 field of the manifest, per landblock and for the run, is empty while
// the manifest keeps its shape.
std::string sha256_hex(std::string_view) { return ""; }
#endif

namespace {

// The last word of `flags` that starts with `prefix`, without the prefix.
std::string last_flag(const std::string& flags, const std::string& prefix) {
  // The loop splits on whitespace and overwrites found on each match, so the last match wins: for
  // flags "-O2 -g -O3" and prefix "-O" it returns "3".
  std::istringstream words(flags);
  std::string word, found;
  while (words >> word) {
    if (word.compare(0, prefix.size(), prefix) == 0) found = word.substr(prefix.size());
  }
  return found;
}

}  // namespace

Provenance current_provenance() {
  Provenance p;
  char buf[128];
#if defined(__clang__)
  // Clang is tested first because it also defines __GNUC__, which would otherwise report it as
  // g++. The version comes from the compiler that built this file, not from the machine running
  // it.
  std::snprintf(buf, sizeof buf, "clang++ %d.%d.%d", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
  std::snprintf(buf, sizeof buf, "g++ %d.%d.%d", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
  std::snprintf(buf, sizeof buf, "unknown");
#endif
  p.compiler = buf;
#if defined(__x86_64__)
  p.target = "x86_64";
#elif defined(__i386__)
  p.target = "i386";
#elif defined(__aarch64__)
  p.target = "aarch64";
#elif defined(__arm__)
  p.target = "arm";
#else
  p.target = "other";
#endif
  p.build_type = QUILLMOOR_BUILD_TYPE;
  const std::string flags = QUILLMOOR_CXX_FLAGS;
  const std::string level = last_flag(flags, "-O");
  // For flags "-O2 -march=native" this gives optimisation "-O2" and march "native"; with neither
  // flag present they are "none" and "default".
  p.optimisation = level.empty() ? "none" : "-O" + level;
  const std::string march = last_flag(flags, "-march=");
  p.march = march.empty() ? "default" : march;
  // This is the compiler's compile-time value for this file, not a run-time probe.
  p.flt_eval_method = FLT_EVAL_METHOD;
#if defined(__GLIBC__)
  p.libc = std::string("glibc ") + gnu_get_libc_version();
#else
  p.libc = "unknown";
#endif
#if defined(__x86_64__) || defined(__i386__)
  // This initialises the CPU data that __builtin_cpu_supports reads. Unlike the compiler fields,
  // these answers describe the machine running the tool.
  __builtin_cpu_init();
  p.cpu_fma = __builtin_cpu_supports("fma") ? "yes" : "no";
  p.cpu_avx2 = __builtin_cpu_supports("avx2") ? "yes" : "no";
  p.cpu_avx512f = __builtin_cpu_supports("avx512f") ? "yes" : "no";
#else
  p.cpu_fma = p.cpu_avx2 = p.cpu_avx512f = "n/a";
#endif
  // The variable is read at call time. An unset variable is recorded the same way as an empty one.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  p.glibc_tunables = tunables != nullptr ? tunables : "";
  return p;
}

void DigestManifest::add(std::uint16_t landblock, const std::vector<std::string>& lines) {
  // The content matches the --out bytes: each line followed by a line feed, so lines "a","b" hash
  // "a\nb\n" and an empty list hashes zero bytes.
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  char head[64];
  // %04X zero-pads the id in upper case, so landblock 1 prints 0x0001. The longest head (four hex
  // digits, a 20-digit count) is 61 characters plus the NUL, which fits the 64-byte buffer.
  std::snprintf(head, sizeof head, "{\"landblock\":\"0x%04X\",\"lines\":%zu,\"sha256\":\"", landblock, lines.size());
  landblock_lines_ += head;
  landblock_lines_ += sha256_hex(content);
  landblock_lines_ += "\"}\n";
  // Both totals grow with each add, and an empty landblock still counts as one landblock.
  ++landblocks_;
  lines_ += lines.size();
}

std::string DigestManifest::finish(const DigestRun& run, const Provenance& p) const {
  // finish is const and copies the gathered lines, so it can be called more than once. run_sha256
  // covers exactly these copied lines, each with its line feed. Strings pass through json_quote,
  // while the numbers are written bare.
  std::string s = landblock_lines_;
  s += "{\"landblocks\":" + std::to_string(landblocks_) + ",\"lines\":" + std::to_string(lines_) +
       ",\"run_sha256\":\"" + sha256_hex(landblock_lines_) + "\",\"format\":" + common::json_quote(run.format) +
       ",\"heights\":" + common::json_quote(run.heights) + ",\"compiler\":" + common::json_quote(p.compiler) +
       ",\"target\":" + common::json_quote(p.target) + ",\"build_type\":" + common::json_quote(p.build_type) +
       ",\"optimisation\":" + common::json_quote(p.optimisation) + ",\"march\":" + common::json_quote(p.march) +
       ",\"flt_eval_method\":" + std::to_string(p.flt_eval_method) + ",\"libc\":" + common::json_quote(p.libc) +
       ",\"cpu_fma\":" + common::json_quote(p.cpu_fma) + ",\"cpu_avx2\":" + common::json_quote(p.cpu_avx2) +
       ",\"cpu_avx512f\":" + common::json_quote(p.cpu_avx512f) +
       ",\"glibc_tunables\":" + common::json_quote(p.glibc_tunables) + ",\"threads\":" + std::to_string(run.threads) +
       ",\"bake_order\":" + common::json_quote(run.bake_order) +
       ",\"portal_bytes\":" + std::to_string(run.portal_bytes) + ",\"cell_bytes\":" + std::to_string(run.cell_bytes) +
       "}\n";
  return s;
}

}  // namespace quillmoor::bake_tool
