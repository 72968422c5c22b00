#include "quillmoor/worldgen/world.h"

#include <gtest/gtest.h>

#include <fstream>

#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/test_support/write_failure.h"

namespace quillmoor::worldgen {
namespace {

// A run whose writes fail partway (no file may pass 64 KiB, well below
// either archive) fails and leaves the folder as it was: the old portal
// archive untouched, no cell archive, no temporaries.
TEST(WriteWorldTest, AWriteFailingPartwayLeavesNoHalfArchive) {
  test_support::TempDir dir("worldgen");
  std::ofstream(dir / "client_portal.dat") << "old";
  const int status = test_support::exit_status_with_file_size_limit(64 << 10, [&] {
    auto written = write_world(dir.path(), Options{});
    if (written.ok()) return 0;
    return written.error().headline() == "write " + (dir / "client_portal.dat").string() ? 1 : 3;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(test_support::read_file(dir / "client_portal.dat"), "old");
  EXPECT_EQ(test_support::file_names(dir.path()), std::vector<std::string>{"client_portal.dat"});
}

}  // namespace
}  // namespace quillmoor::worldgen
