/*
 * Checks candidate ordering, the resolution of relative folders against the test binary's own
 * installation prefix, and how a build-tree locations file reorders the world folders and replaces
 * the output folder.
 */
#include "quillmoor/world_bake/archive_location.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"

namespace quillmoor::world_bake {
namespace {

TEST(ArchiveLocationTest, CandidatesPutTheVariableFirst) {
  const std::vector<std::string> fallbacks = {"/a", "/b"};
  EXPECT_EQ(candidate_paths(std::nullopt, fallbacks), fallbacks);
  // An empty string counts as a set variable, so it appears first instead of being dropped.
  EXPECT_EQ(candidate_paths(std::string(), fallbacks), (std::vector<std::string>{"", "/a", "/b"}));
}

TEST(ArchiveLocationTest, RelativeFallbacksHangOffTheInstallPrefix) {
  // The test binary stands in for an installed tool: <prefix>/<folder>/<exe>.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  const auto prefix = exe.parent_path().parent_path();
  EXPECT_EQ(from_install_prefix("/srv/world"), "/srv/world");
  EXPECT_EQ(from_install_prefix("share/quillmoor"), (prefix / "share/quillmoor").string());

  // Each folder contributes one portal path and one cell path, in folder order; the absolute
  // folder passes through untouched.
  const ArchiveFallbacks f = fallbacks_in({"/srv/world", "share/quillmoor"});
  EXPECT_EQ(f.portal, (std::vector<std::string>{"/srv/world/client_portal.dat",
                                                (prefix / "share/quillmoor/client_portal.dat").string()}));
  EXPECT_EQ(f.cell, (std::vector<std::string>{"/srv/world/client_cell_1.dat",
                                              (prefix / "share/quillmoor/client_cell_1.dat").string()}));
}

TEST(ToolLocationsTest, BuildTreeFirstThenTheInstalledWorld) {
  test_support::TempDir dir("tool-locations");
  // Only the bin folder is created. The executable need not exist, since tool_locations_of uses
  // its path only to find the prefix.
  std::filesystem::create_directories(dir / "bin");
  const auto exe = dir / "bin" / "twinrun";
  // Installed: the world relative to the prefix, the output as configured.
  ToolLocations installed = tool_locations_of(exe, "share/quillmoor", "determinism-out");
  EXPECT_EQ(installed.world_folders, (std::vector<std::string>{(dir / "share/quillmoor").string()}));
  EXPECT_EQ(installed.output_folder, "determinism-out");
  // A build tree's file beside the executable's folder comes first.
  test_support::write_file(dir / kBuildTreeLocations, "world=/build/sample-world\noutput=/build/out\nnoise\n");
  ToolLocations build = tool_locations_of(exe, "share/quillmoor", "determinism-out");
  EXPECT_EQ(build.world_folders, (std::vector<std::string>{"/build/sample-world", (dir / "share/quillmoor").string()}));
  EXPECT_EQ(build.output_folder, "/build/out");
}

}  // namespace
}  // namespace quillmoor::world_bake
