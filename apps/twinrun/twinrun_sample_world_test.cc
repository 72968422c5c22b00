// twinrun on the sample world the generator writes: it passes, with the
// landblocks broken on purpose present and empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "apps/twinrun/twinrun.h"
#include "quillmoor/test_support/sample_world.h"
#include "quillmoor/test_support/test_support.h"

namespace quillmoor::twinrun {
namespace {

using SampleWorldTest = test_support::SampleWorldSuite;

TEST_F(SampleWorldTest, TwinrunPasses) {
  std::map<std::string, std::string> env = {
      {"QUILLMOOR_PORTAL_DAT", portal()},
      {"QUILLMOOR_CELL_DAT", cell()},
      {"QUILLMOOR_DETERMINISM_OUT", (*dir_ / "out").string()},
  };
  // Settings{} has no fallbacks, so the archives are found only through the variables pointing at
  // the sample world.
  const auto captured = test_support::capture([&](std::FILE*, std::FILE* err) {
    return run_twinrun(
        [&](const char* name) -> std::optional<std::string> {
          auto it = env.find(name);
          return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
        Settings{}, err);
  });
  const int status = captured.status;
  const std::string& text = captured.err;
  EXPECT_EQ(status, 0) << text;
  // The PASS line is searched for rather than matching the whole output, since the banner and
  // totals depend on the sample world's paths and contents.
  EXPECT_NE(text.find("twinrun: PASS \u2014 all 169 LBs byte-identical across 2 runs\n"), std::string::npos);
  const auto at = text.find("total placements = ");
  ASSERT_NE(at, std::string::npos);
  // 19 is the length of "total placements = ", so stol parses the number that follows it.
  const long total = std::stol(text.substr(at + 19));
  EXPECT_GT(total, 2000) << text;
  // Damaged landblocks are present with no lines.
  EXPECT_EQ(std::filesystem::file_size(*dir_ / "out/run1/0xA5B0.scenery.jsonl"), 0u);
  EXPECT_EQ(std::filesystem::file_size(*dir_ / "out/run2/0xA7B3.scenery.jsonl"), 0u);
}

}  // namespace
}  // namespace quillmoor::twinrun
