// Where the numbers of a bake came from: the build and the machine, as the
// digest manifest records them.
#pragma once

#include <string>

namespace quillmoor::compare {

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

}  // namespace quillmoor::compare
