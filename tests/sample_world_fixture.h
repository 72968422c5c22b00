// A test suite over the sample world: the generator writes it once per
// suite into a temporary folder, and the bake tool runs on it with no
// environment and no fallbacks.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "apps/bake_tool/bake_tool.h"
#include "apps/worldgen/world.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"

namespace quillmoor {

class SampleWorldSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test_support::TempDir("sample-world");
    auto written = worldgen::write_world(dir_->path(), worldgen::Options{});
    ASSERT_TRUE(written.ok()) << common::render_report(written.error());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string portal() { return (*dir_ / "client_portal.dat").string(); }
  static std::string cell() { return (*dir_ / "client_cell_1.dat").string(); }

  // quillmoor-bake on the sample world with `args`.
  static test_support::Captured bake(std::vector<std::string> args) {
    args.insert(args.begin(), {"--portal", portal(), "--cell", cell()});
    return test_support::capture([&](std::FILE* out, std::FILE* err) {
      return bake_tool::run_bake_tool(
          args, [](const char*) { return std::optional<std::string>(); }, world_bake::ArchiveFallbacks{}, out, err);
    });
  }

  static inline test_support::TempDir* dir_ = nullptr;
};

}  // namespace quillmoor
