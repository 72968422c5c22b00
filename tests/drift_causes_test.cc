// Two bakes that drift on purpose, and why: a math library one ulp off for
// some arguments (loaded ahead of the system's), a changed terrain byte, a
// moved building. The tools run as processes, as on two machines, and the
// stage digests, the traces, the check of the math library's calls and the
// report must each point at the cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "quillmoor/authoring/archive_writer.h"
#include "quillmoor/authoring/landblock_writer.h"
#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/hex.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/text_lines.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/landblock.h"
#include "quillmoor/test_support/process.h"
#include "quillmoor/test_support/sample_world.h"
#include "quillmoor/test_support/test_support.h"
#include "quillmoor/world_bake/world.h"

namespace quillmoor {
namespace {

using test_support::ProcessOutcome;

class DriftCausesTest : public test_support::SampleWorldSuite {
 protected:
  // A tool with the archives of `world` (the sample world unless another
  // folder is given), with the shim when `shim` is set.
  static ProcessOutcome bake(std::vector<std::string> args, bool shim = false,
                             const std::filesystem::path& world = {}) {
    const std::filesystem::path folder = world.empty() ? dir_->path() : world;
    args.insert(args.begin(), {QUILLMOOR_BAKE_EXE, "--no-progress", "--portal", (folder / "client_portal.dat").string(),
                               "--cell", (folder / "client_cell_1.dat").string()});
    return test_support::run_process(args, environment(shim));
  }
  static ProcessOutcome drift(std::vector<std::string> args, bool shim = false) {
    args.insert(args.begin(), QUILLMOOR_DRIFT_EXE);
    return test_support::run_process(args, environment(shim));
  }
  static std::map<std::string, std::string> environment(bool shim) {
    auto env = test_support::current_environment();
    if (shim) {
      env["LD_PRELOAD"] = QUILLMOOR_LIBM_SHIM;
      // A sanitized tool wants its runtime first; the shim only replaces
      // four functions of the math library.
      env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + ":verify_asan_link_order=0";
    }
    return env;
  }
  static std::string path(const char* name) { return (*dir_ / name).string(); }

  // The drifted landblocks of two digests with their first differing
  // stage, from the JSON report.
  static std::map<std::string, std::string> first_stages(const std::string& a, const std::string& b) {
    const ProcessOutcome r = drift({"--json", a, b});
    EXPECT_EQ(r.status, common::kExitFailure) << r.err;
    std::map<std::string, std::string> stages;
    for (const auto& line : common::split_lines(r.out)) {
      auto json = common::Json::parse(line);
      if (!json.ok() || json->find("landblock") == nullptr) continue;
      stages[*json->string_member("landblock")] = json->string_member("first_stage").value_or("(none)");
    }
    return stages;
  }

  // A copy of the sample world in folder `name` whose cell archive has the
  // files of `change` replaced by what it makes of them (the id and the
  // file's bytes); every other file is stored as it was.
  static std::filesystem::path changed_world(
      const char* name, const std::function<bool(std::uint32_t id, std::vector<std::uint8_t>& bytes)>& change) {
    const auto folder = *dir_ / name;
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(*dir_ / "client_portal.dat", folder / "client_portal.dat",
                               std::filesystem::copy_options::overwrite_existing);
    auto cell = dat::DatDatabase::open(*dir_ / "client_cell_1.dat");
    EXPECT_TRUE(cell.ok());
    std::vector<authoring::ArchiveFile> files;
    bool changed = false;
    // In id order, so that `change` meets the files in the same order on
    // every run (the archive's index is seeded at random).
    std::vector<std::uint32_t> ids;
    for (const auto& [id, entry] : cell->entries()) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const std::uint32_t id : ids) {
      const dat::DatFileEntry& entry = *cell->entries().find(id);
      authoring::ArchiveFile f;
      f.id = id;
      f.bit_flags = entry.bit_flags;
      f.timestamp = entry.timestamp;
      f.version = entry.version;
      auto bytes = cell->get_file(id);
      if (bytes.ok() && change(id, *bytes)) {
        changed = true;
        f.data = std::move(*bytes);
        f.bit_flags &= ~dat::kEntryCompressed;
      } else {
        f.data = cell->read_file_data(entry.offset, entry.size).value();  // as stored
      }
      files.push_back(std::move(f));
    }
    EXPECT_TRUE(changed);
    EXPECT_TRUE(authoring::write_archive(folder / "client_cell_1.dat", files).ok());
    return folder;
  }
};

// A math library one ulp off: every drifted landblock names the math
// library as its first stage, two traces of one of them name the function,
// its arguments and both results, and the check of the record fails under
// the shim and passes without it.
TEST_F(DriftCausesTest, AMathLibraryOneUlpOff) {
  ASSERT_EQ(bake({"--all", "--exact", "--digest", path("libm-a.digest"), "--stream", path("libm-a.jsonl")}).status, 0);
  const ProcessOutcome shimmed =
      bake({"--all", "--exact", "--digest", path("libm-b.digest"), "--stream", path("libm-b.jsonl")}, true);
  ASSERT_EQ(shimmed.status, 0) << shimmed.err;
  const auto stages = first_stages(path("libm-a.digest"), path("libm-b.digest"));
  ASSERT_GT(stages.size(), 10u);
  for (const auto& [landblock, stage] : stages) EXPECT_EQ(stage, "libm") << landblock;

  // Two traces of the first drifted landblock.
  const std::string landblock = stages.begin()->first.substr(2);
  ASSERT_EQ(bake({landblock, "--trace", path("libm-a.trace")}).status, 0);
  ASSERT_EQ(bake({landblock, "--trace", path("libm-b.trace")}, true).status, 0);
  const ProcessOutcome traces = drift({path("libm-a.trace"), path("libm-b.trace")});
  EXPECT_EQ(traces.status, common::kExitFailure) << traces.err;
  EXPECT_NE(traces.out.find("step libm"), std::string::npos) << traces.out;
  EXPECT_NE(traces.out.find("  the math library: "), std::string::npos) << traces.out;
  EXPECT_NE(traces.out.find(" (1 ulp)\n  the arguments are the same on both sides"), std::string::npos) << traces.out;
  const auto call = traces.out.find("  the math library: ") + 20;
  const std::string function = traces.out.substr(call, traces.out.find('(', call) - call);
  EXPECT_TRUE(function == "sinf" || function == "cosf" || function == "pow") << function;

  // The record of the calls: the same here, not under the shim.
  ASSERT_EQ(bake({"--all", "--libm-calls", path("libm.record")}).status, 0);
  const ProcessOutcome here = drift({"--libm", path("libm.record")});
  EXPECT_EQ(here.status, common::kExitOk) << here.out << here.err;
  const ProcessOutcome other = drift({"--libm", path("libm.record")}, true);
  EXPECT_EQ(other.status, common::kExitFailure) << other.out << other.err;
  EXPECT_NE(other.out.find("calls give another result here"), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("the differing calls feed "), std::string::npos) << other.out;
  EXPECT_NE(other.out.find("recorded, "), std::string::npos) << other.out;

  // The lines with the digests beside them: the fields, their ulps and the
  // stage together; a digest of the other bake is refused.
  const ProcessOutcome both =
      drift({"--stages", path("libm-a.digest"), path("libm-b.digest"), path("libm-a.jsonl"), path("libm-b.jsonl")});
  EXPECT_EQ(both.status, common::kExitFailure) << both.err;
  EXPECT_NE(both.out.find("LB " + stages.begin()->first + ": "), std::string::npos) << both.out;
  EXPECT_NE(both.out.find(" (1 ulp)\n"), std::string::npos) << both.out;
  EXPECT_NE(both.out.find("first differing stage: libm " + std::to_string(stages.size()) + "\n"), std::string::npos)
      << both.out;
  const ProcessOutcome swapped =
      drift({"--stages", path("libm-b.digest"), path("libm-a.digest"), path("libm-a.jsonl"), path("libm-b.jsonl")});
  EXPECT_EQ(swapped.status, common::kExitUsage);
  EXPECT_NE(swapped.err.find("the digest " + path("libm-b.digest") + " is not of the bake " + path("libm-a.jsonl")),
            std::string::npos)
      << swapped.err;

  // The report to look at: its data names the stage of every drifted
  // landblock, beside its fields.
  const ProcessOutcome html = drift({"--html", path("libm.html"), "--stages", path("libm-a.digest"),
                                     path("libm-b.digest"), path("libm-a.jsonl"), path("libm-b.jsonl")});
  EXPECT_EQ(html.status, common::kExitFailure) << html.err;
  const std::string page = test_support::read_file(path("libm.html"));
  EXPECT_NE(page.find("\"" + stages.begin()->first + "\":{"), std::string::npos);
  EXPECT_NE(page.find("\"first_stage\":\"libm\",\"first_line\":"), std::string::npos);
  EXPECT_EQ(page.find("\"first_stage\":\"terrain\""), std::string::npos);
}

// One height code of one landblock changed: that landblock alone drifts,
// from its terrain; the traces name the code; the math library is not the
// cause.
TEST_F(DriftCausesTest, AChangedTerrainByte) {
  constexpr std::uint16_t kChanged = 0xA9B4;
  const auto world = changed_world("terrain-world", [](std::uint32_t id, std::vector<std::uint8_t>& bytes) {
    if (id != dat::terrain_file_id(kChanged)) return false;
    auto terrain = dat::CellLandblock::unpack(bytes);
    EXPECT_TRUE(terrain.ok());
    terrain->height[40] = static_cast<std::uint8_t>(terrain->height[40] + 9);
    bytes = authoring::write_cell_landblock(*terrain);
    return true;
  });
  ASSERT_EQ(bake({"--all", "--exact", "--digest", path("terrain-a.digest")}).status, 0);
  ASSERT_EQ(bake({"--all", "--exact", "--digest", path("terrain-b.digest")}, false, world).status, 0);
  const auto stages = first_stages(path("terrain-a.digest"), path("terrain-b.digest"));
  EXPECT_EQ(stages, (std::map<std::string, std::string>{{common::hex_id(kChanged, 4), "terrain"}}));

  ASSERT_EQ(bake({"A9B4", "--trace", path("terrain-a.trace")}).status, 0);
  ASSERT_EQ(bake({"A9B4", "--trace", path("terrain-b.trace")}, false, world).status, 0);
  const ProcessOutcome traces = drift({path("terrain-a.trace"), path("terrain-b.trace")});
  EXPECT_EQ(traces.status, common::kExitFailure);
  EXPECT_NE(traces.out.find("LB 0xA9B4, step terrain\n  out.height_codes[40]: "), std::string::npos) << traces.out;

  ASSERT_EQ(bake({"--all", "--libm-calls", path("terrain.record")}, false, world).status, 0);
  EXPECT_EQ(drift({"--libm", path("terrain.record")}).status, common::kExitOk);

  ASSERT_EQ(drift({"--html", path("terrain.html"), path("terrain-a.digest"), path("terrain-b.digest")}).status,
            common::kExitFailure);
  EXPECT_NE(test_support::read_file(path("terrain.html")).find("\"first_stage\":\"terrain\""), std::string::npos);
}

// The first building with a mesh moved onto the first object placed on its
// landblock: that landblock drifts from its info file, and the traces show
// the building where it now stands.
TEST_F(DriftCausesTest, AMovedBuilding) {
  auto sample = world_bake::World::open(*dir_ / "client_portal.dat", *dir_ / "client_cell_1.dat");
  ASSERT_TRUE(sample.ok());
  std::optional<std::uint16_t> moved;
  common::Vector3 to{};
  const auto world = changed_world("building-world", [&](std::uint32_t id, std::vector<std::uint8_t>& bytes) {
    if ((id & 0xFFFF) != 0xFFFE || moved) return false;
    auto info = dat::LandblockInfo::unpack(bytes);
    // A building whose model has a mesh (a setup) keeps scenery off.
    if (!info.ok() || info->buildings.empty() || info->buildings[0].model_id >> 24 != 0x02) return false;
    const auto baked = sample->bake(static_cast<std::uint16_t>(id >> 16));
    if (baked.placements.empty()) return false;
    to = {baked.placements[0].x, baked.placements[0].y, info->buildings[0].frame.origin.z};
    info->buildings[0].frame.origin = to;
    bytes = authoring::write_landblock_info(*info);
    moved = static_cast<std::uint16_t>(id >> 16);
    return true;
  });
  ASSERT_TRUE(moved.has_value());
  ASSERT_EQ(bake({"--all", "--exact", "--digest", path("building-a.digest")}).status, 0);
  ASSERT_EQ(bake({"--all", "--exact", "--digest", path("building-b.digest")}, false, world).status, 0);
  const auto stages = first_stages(path("building-a.digest"), path("building-b.digest"));
  EXPECT_EQ(stages, (std::map<std::string, std::string>{{common::hex_id(*moved, 4), "info"}}));

  const std::string id = common::hex_id(*moved, 4).substr(2);
  ASSERT_EQ(bake({id, "--trace", path("building-a.trace")}).status, 0);
  ASSERT_EQ(bake({id, "--trace", path("building-b.trace")}, false, world).status, 0);
  const ProcessOutcome traces = drift({path("building-a.trace"), path("building-b.trace")});
  EXPECT_EQ(traces.status, common::kExitFailure);
  EXPECT_NE(traces.out.find("step terrain\n  out.buildings[0]: "), std::string::npos) << traces.out;
  const std::string origin = "\"origin\":[" + common::shortest_float(to.x) + "," + common::shortest_float(to.y) + ",";
  EXPECT_NE(traces.out.find(origin), std::string::npos) << origin << "\n" << traces.out;

  ASSERT_EQ(drift({"--html", path("building.html"), path("building-a.digest"), path("building-b.digest")}).status,
            common::kExitFailure);
  EXPECT_NE(test_support::read_file(path("building.html")).find("\"first_stage\":\"info\""), std::string::npos);
}

}  // namespace
}  // namespace quillmoor
