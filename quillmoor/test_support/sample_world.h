// A test suite over the sample world: the generator writes it once per
// suite into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/worldgen/world.h"

namespace quillmoor::test_support {

class SampleWorldSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir("sample-world");
    auto written = worldgen::write_world(dir_->path(), worldgen::Options{});
    ASSERT_TRUE(written.ok()) << common::render_report(written.error());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string portal() { return (*dir_ / "client_portal.dat").string(); }
  static std::string cell() { return (*dir_ / "client_cell_1.dat").string(); }

  static inline TempDir* dir_ = nullptr;
};

}  // namespace quillmoor::test_support
