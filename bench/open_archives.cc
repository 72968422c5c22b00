// quillmoor-open-archives: opens archives the way twinrun does and closes
// them again, so that the end-to-end benchmark can time the opening alone.
//
//   quillmoor-open-archives [--time] ARCHIVE...
//
// Prints each archive's entry count; with --time, then the seconds that
// opening and closing them all took, measured in the process (the figure
// the Python opening is compared with). Exit status 1 when one fails to
// open.
#include <chrono>
#include <cstdio>
#include <string>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/dat/archive.h"

int main(int argc, char** argv) {
  const bool timed = argc > 1 && std::string(argv[1]) == "--time";
  const int first = timed ? 2 : 1;
  if (argc <= first) {
    std::fputs("usage: quillmoor-open-archives [--time] ARCHIVE...\n", stderr);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = first; i < argc; ++i) {
    auto db = quillmoor::dat::DatDatabase::open(argv[i]);
    if (!db.ok()) {
      std::fputs(
          quillmoor::common::render_report(db.error().to_chain().context(std::string("open ") + argv[i])).c_str(),
          stderr);
      return 1;
    }
    std::printf("%s: %zu entries\n", argv[i], db->file_count());
  }
  if (timed) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("seconds %.6f\n", took.count());
  }
  return 0;
}
