// The digest manifest of a bake (quillmoor-bake --digest FILE), JSON Lines:
//
//   {"landblock":"0xA9B4","lines":37,"sha256":"…"}      one per landblock, bake order
//   {"landblocks":169,"lines":6627,"run_sha256":"…","format":"exact",…}
//
// A landblock's sha256 is SHA-256 of exactly the bytes --out writes for it
// in the chosen format (each line and a line feed; an empty landblock
// hashes the empty content). run_sha256 is SHA-256 of the landblock lines
// of the manifest, each with its line feed. The last line also names the
// height mode and where the numbers came from: compiler, target, build
// flags, C library, the CPU features the math library dispatches on, the
// archives' sizes and the run's threads and bake order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::bake_tool {

// False in a build configured with QUILLMOOR_DIGEST=OFF (one without
// libcrypto for its target, such as a cross build): sha256_hex then
// returns "".
extern const bool kDigestSupported;

// Lower-case hexadecimal SHA-256 of `bytes` (OpenSSL's libcrypto).
std::string sha256_hex(std::string_view bytes);

// What the build and the machine contribute to the numbers.
struct Provenance {
  std::string compiler;                        // "g++ 12.2.0", "clang++ 14.0.6"
  std::string target;                          // "x86_64", "i386", "aarch64", …
  std::string build_type;                      // CMAKE_BUILD_TYPE
  std::string optimisation;                    // the last -O flag the build passed, else "none"
  std::string march;                           // the -march the build passed, else "default"
  int flt_eval_method = 0;                     // FLT_EVAL_METHOD: 2 means x87 excess precision
  std::string libc;                            // "glibc 2.36", or "unknown"
  std::string cpu_fma, cpu_avx2, cpu_avx512f;  // "yes", "no", or "n/a" off x86
  std::string glibc_tunables;                  // GLIBC_TUNABLES as the process saw it
};

// This build and this machine.
Provenance current_provenance();

struct DigestRun {
  std::string format;   // "fixed6" or "exact"
  std::string heights;  // "triangle-plane" or "bilinear-with-slope"
  unsigned threads = 1;
  std::string bake_order;  // "id", "reverse", "shuffle:SEED"
  std::uint64_t portal_bytes = 0, cell_bytes = 0;
};

class DigestManifest {
 public:
  // One landblock's lines, as --out writes them; call in bake order.
  void add(std::uint16_t landblock, const std::vector<std::string>& lines);
  // The whole manifest, the totals line last.
  std::string finish(const DigestRun& run, const Provenance& provenance) const;

 private:
  std::string landblock_lines_;
  std::uint64_t landblocks_ = 0, lines_ = 0;
};

}  // namespace quillmoor::bake_tool
