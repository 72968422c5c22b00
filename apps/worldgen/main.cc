// quillmoor-worldgen: writes the sample world's two archives.
//
//   quillmoor-worldgen OUTDIR [--seed N] [--extent ring|world]
//   quillmoor-worldgen --help | --version
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "quillmoor/common/exit_status.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/directory_stats.h"
#include "quillmoor/worldgen/world.h"

namespace {

// Printed to stdout by --help, and to stderr after the message of every usage error.
constexpr const char* kUsage =
    "usage: quillmoor-worldgen OUTDIR [--seed N] [--extent ring|world]\n"
    "\n"
    "Writes client_portal.dat and client_cell_1.dat of the sample world into OUTDIR.\n"
    "  --seed N        world seed (default 1), a whole number from 0 to 2^64-1 (0x: in\n"
    "                  hexadecimal, a leading 0: in octal); the same arguments give the\n"
    "                  same bytes\n"
    "  --extent ring   the 13x13 landblocks twinrun bakes, with a margin (default)\n"
    "  --extent world  all 256x256 landblocks\n"
    "  --help, -h      this text; --version: the version\n"
    "\n"
    "Exit status: 0 success, 1 error report, 2 usage error.\n";

// Returns kExitUsage so that main can hand its result straight back, as in `return
// usage_error(...)`.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "quillmoor-worldgen: %s\n\n%s", message.c_str(), kUsage);
  return quillmoor::common::kExitUsage;
}

}  // namespace

// Arguments are read in one pass from left to right, so the first fault ends the run. For example,
// `OUTDIR --bogus --help` fails at --bogus before --help is seen, while `--help --bogus` prints
// the help and exits 0.
int main(int argc, char** argv) {
  using namespace quillmoor::worldgen;
  Options options;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return quillmoor::common::kExitOk;
    }
    if (arg == "--version") {
      std::printf("quillmoor-worldgen %s\n", QUILLMOOR_VERSION);  // set by the build
      return quillmoor::common::kExitOk;
    }
    if (arg == "--seed" || arg == "--extent") {
      // A value option takes the next argument as its value and skips over it, so `--seed
      // --extent` makes "--extent" the seed and fails as a number.
      if (i + 1 >= argc) return usage_error(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--seed") {
        char* end = nullptr;
        // strtoull sets errno only on failure, so it is cleared first; base 0 reads the 0x and
        // leading-0 prefixes.
        errno = 0;
        const unsigned long long seed = std::strtoull(value.c_str(), &end, 0);
        // An empty value leaves end at the terminator, so it needs its own test. The leading '-'
        // test matters because strtoull accepts "-1" and wraps it to 2^64-1; ERANGE in errno
        // catches values past 2^64-1.
        if (value.empty() || *end != '\0' || errno != 0 || value[0] == '-') {
          return usage_error("--seed takes a non-negative whole number, not '" + value + "'");
        }
        options.seed = seed;
      } else if (value == "ring") {
        options.extent = Extent::kRing;
      } else if (value == "world") {
        options.extent = Extent::kWorld;
      } else {
        return usage_error("--extent takes ring or world, not '" + value + "'");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else if (out == nullptr) {
      out = argv[i];
    } else {
      return usage_error("more than one output directory");
    }
  }
  if (out == nullptr) return usage_error("missing OUTDIR");

  // Only the full 256x256 extent gets a progress callback; for ring, progress stays an empty
  // function object.
  const bool large = options.extent == Extent::kWorld;
  Progress progress;
  if (large) {
    progress = [](std::size_t done, std::size_t total) {
      // The carriage return redraws one line in place, and the final call, where done equals
      // total, ends it with a newline.
      std::fprintf(stderr, "\rquillmoor-worldgen: landblocks %zu/%zu", done, total);
      if (done == total) std::fputc('\n', stderr);
    };
  }
  auto written = write_world(out, options, progress);
  if (!written.ok()) {
    std::fputs(quillmoor::common::render_report(written.error()).c_str(), stderr);
    return quillmoor::common::kExitFailure;
  }
  // Each written archive is opened again from disk, so the summary describes the bytes as read
  // back rather than the generator's own view.
  for (const char* name : {"client_portal.dat", "client_cell_1.dat"}) {
    const auto path = std::filesystem::path(out) / name;
    auto db = quillmoor::dat::DatDatabase::open(path);
    if (!db.ok()) {
      std::fputs(quillmoor::common::render_report(db.error().to_chain().context("open " + path.string())).c_str(),
                 stderr);
      return quillmoor::common::kExitFailure;
    }
    std::size_t compressed = 0;
    // Counts the entries whose lowest bit_flags bit is set; the message reports this count as
    // compressed.
    for (const auto& [id, entry] : db->entries()) compressed += entry.bit_flags & 1;
    // A failed directory_stats does not stop the run: depth and nodes print as 0.
    const auto stats = quillmoor::dat::directory_stats(*db);
    std::fprintf(stderr,
                 "quillmoor-worldgen: wrote %s: %zu files (%zu compressed), %llu bytes, block size %u, "
                 "directory depth %u in %llu nodes\n",
                 path.c_str(), db->file_count(), compressed,
                 static_cast<unsigned long long>(std::filesystem::file_size(path)), db->header().block_size,
                 stats.ok() ? stats->depth : 0, stats.ok() ? static_cast<unsigned long long>(stats->nodes) : 0ull);
  }
  return quillmoor::common::kExitOk;
}
