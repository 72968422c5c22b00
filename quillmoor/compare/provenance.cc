/*
 * Describes the build and the machine a bake runs on. Compiler and target come from predefined
 * macros, and build type, optimisation level and -march come from flag strings fixed at build
 * time. The libc version, x86 CPU features and glibc tunables are read when current_provenance
 * runs.
 */
#include "quillmoor/compare/provenance.h"

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

// Set by the build (quillmoor/compare/CMakeLists.txt).
#ifndef QUILLMOOR_BUILD_TYPE
#define QUILLMOOR_BUILD_TYPE ""
#endif
#ifndef QUILLMOOR_CXX_FLAGS
#define QUILLMOOR_CXX_FLAGS ""
#endif

namespace quillmoor::compare {

namespace {

// The last word of `flags` that starts with `prefix`, without the prefix.
std::string last_flag(const std::string& flags, const std::string& prefix) {
  // Later words replace earlier ones, as with compiler options: flags "-O2 -g -O3" with prefix
  // "-O" give "3".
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
  p.optimisation = level.empty() ? "none" : "-O" + level;
  const std::string march = last_flag(flags, "-march=");
  p.march = march.empty() ? "default" : march;
  // FLT_EVAL_METHOD tells whether float and double expressions are evaluated in their own type (0)
  // or in a wider one (1 and 2).
  p.flt_eval_method = FLT_EVAL_METHOD;
#if defined(__GLIBC__)
  p.libc = std::string("glibc ") + gnu_get_libc_version();
#else
  p.libc = "unknown";
#endif
#if defined(__x86_64__) || defined(__i386__)
  // __builtin_cpu_supports reads data that __builtin_cpu_init fills in.
  __builtin_cpu_init();
  p.cpu_fma = __builtin_cpu_supports("fma") ? "yes" : "no";
  p.cpu_avx2 = __builtin_cpu_supports("avx2") ? "yes" : "no";
  p.cpu_avx512f = __builtin_cpu_supports("avx512f") ? "yes" : "no";
#else
  p.cpu_fma = p.cpu_avx2 = p.cpu_avx512f = "n/a";
#endif
  // Kept as given, and an empty string when the variable is unset.
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  p.glibc_tunables = tunables != nullptr ? tunables : "";
  return p;
}

}  // namespace quillmoor::compare
