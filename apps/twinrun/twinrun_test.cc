/*
 * Tests run_twinrun in process against the example archives, written to a temp directory, with a
 * fake environment. Its fallbacks name directories that do not exist unless a test creates them.
 * The fixture's run() captures standard error and the status, so tests can check the exact report,
 * the status and the files under out/run1 and out/run2. Later tests drive twinrun_main with an
 * environment that must never be read, and call report_comparison directly on hand-made runs to
 * pin down the drift and sequence-drift output.
 */
#include "apps/twinrun/twinrun.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "quillmoor/common/exit_status.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/temp_dir.h"
#include "quillmoor/test_support/test_support.h"

namespace quillmoor::twinrun {
namespace {

using test_support::kExampleLine;

class TwinrunTest : public ::testing::Test {
 protected:
  TwinrunTest() {
    test_support::example_portal().write(portal_);
    test_support::example_cell().write(cell_);
    // The variables point at the freshly written archives and an out directory, so by default a
    // run passes; tests overwrite or erase entries to steer location.
    env_["QUILLMOOR_PORTAL_DAT"] = portal_.string();
    env_["QUILLMOOR_CELL_DAT"] = cell_.string();
    env_["QUILLMOOR_DETERMINISM_OUT"] = (dir_ / "out").string();
  }

  // Runs the tool with env_; keeps what it wrote to standard error in err_.
  int run() {
    const EnvLookup env = [this](const char* name) -> std::optional<std::string> {
      auto it = env_.find(name);
      // A missing name gives nullopt, so erasing an entry acts as an unset variable, while an
      // empty string stays a set, empty value.
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
    const auto captured =
        test_support::capture([&](std::FILE*, std::FILE* err) { return run_twinrun(env, settings_, err); });
    err_ = captured.err;
    return captured.status;
  }

  test_support::TempDir dir_{"twinrun"};
  std::filesystem::path portal_ = dir_ / "client_portal.dat";
  std::filesystem::path cell_ = dir_ / "client_cell_1.dat";
  std::map<std::string, std::string> env_;
  // The fallbacks are nowhere/ then none/ under the temp directory. Neither exists unless a test
  // creates it, so by default only the variables can locate an archive.
  Settings settings_{{(dir_ / "nowhere/client_portal.dat").string(), (dir_ / "none/client_portal.dat").string()},
                     {(dir_ / "nowhere/client_cell_1.dat").string(), (dir_ / "none/client_cell_1.dat").string()},
                     (dir_ / "default-out").string()};
  std::string err_;
};

TEST_F(TwinrunTest, IdenticalRunsPass) {
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err_, "twinrun: portal=" + portal_.string() + " cell=" + cell_.string() +
                      "\n"
                      "twinrun: baking 13\u00D713 = 169 LBs (run 1)\n"
                      "twinrun: baking 13\u00D713 = 169 LBs (run 2)\n"
                      "twinrun: total placements = 1 across 169 LBs\n"
                      "twinrun: PASS \u2014 all 169 LBs byte-identical across 2 runs\n");
  for (const char* run : {"run1", "run2"}) {
    SCOPED_TRACE(run);
    const auto out = dir_ / "out" / run;
    // Only 0xA9B4 holds a placement in the example world, so its file is exactly that one line.
    // The count of 169 checks that every ring landblock got a file, empty or not.
    EXPECT_EQ(test_support::read_file(out / "0xA9B4.scenery.jsonl"), std::string(kExampleLine) + "\n");
    EXPECT_TRUE(std::filesystem::exists(out / "0xA3AE.scenery.jsonl"));
    EXPECT_EQ(std::filesystem::file_size(out / "0xAFBA.scenery.jsonl"), 0u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 169);
  }
}

TEST_F(TwinrunTest, LocatesArchivesInCandidateOrder) {
  // A variable naming a missing path falls through to the fallbacks.
  std::filesystem::create_directories(dir_ / "none");
  // The copy goes to the second fallback, so both the variable and the first fallback must be
  // passed over to reach it. rfind at position 0 checks that the banner starts with that path.
  std::filesystem::copy_file(portal_, dir_ / "none/client_portal.dat");
  env_["QUILLMOOR_PORTAL_DAT"] = (dir_ / "missing.dat").string();
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(err_.rfind("twinrun: portal=" + (dir_ / "none/client_portal.dat").string() + " cell=", 0), 0u);
}

TEST_F(TwinrunTest, ReportsStartUpFailures) {
  struct Case {
    const char* name;
    std::optional<std::string> portal;  // nullopt: unset
    std::optional<std::string> cell;
    std::string report;
  };
  const std::string portal = portal_.string();
  // Each case stops at location. An empty portal variable gets the same report as an unset one,
  // and a cell variable naming a missing path finds no fallback either.
  const Case cases[] = {
      {"no portal anywhere", std::nullopt, std::nullopt,
       "Error: client_portal.dat not found in any candidate location\n"},
      {"empty portal variable", "", cell_.string(), "Error: client_portal.dat not found in any candidate location\n"},
      {"no cell anywhere", portal, (dir_ / "gone").string(),
       "Error: client_cell_1.dat not found in any candidate location\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are cleared in each case, so no setting from one case leaks into the next.
    env_.erase("QUILLMOOR_PORTAL_DAT");
    env_.erase("QUILLMOOR_CELL_DAT");
    if (c.portal) env_["QUILLMOOR_PORTAL_DAT"] = *c.portal;
    if (c.cell) env_["QUILLMOOR_CELL_DAT"] = *c.cell;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(err_, c.report);
  }
}

TEST_F(TwinrunTest, DirectoryAsPortalIsChosenThenFailsToOpen) {
  // The temp directory exists, so it is located and the banner printed, but opening it fails; only
  // the start of the report is checked.
  env_["QUILLMOOR_PORTAL_DAT"] = dir_.path().string();
  EXPECT_EQ(run(), 1);
  const std::string text = err_;
  const std::string banner = "twinrun: portal=" + dir_.path().string() + " cell=" + cell_.string() + "\n";
  EXPECT_EQ(text.rfind(banner + "Error: open portal\n\nCaused by:\n", 0), 0u) << text;
}

TEST_F(TwinrunTest, RegionFailures) {
  test_support::ArchiveFixture portal = test_support::example_portal();
  // Without the region file, the fetch fails. Truncated to 100 bytes, parsing runs out of data.
  // Either way the region loads before baking, so no "baking" line appears.
  portal.files.erase(dat::kRegionFileId);
  portal.write(portal_);
  EXPECT_EQ(run(), 1);
  EXPECT_NE(err_.find("\nError: fetch Region 0x13000000\n\nCaused by:\n"
                      "    File ID 13000000 not found in provider\n"),
            std::string::npos)
      << err_;

  portal = test_support::example_portal();
  portal.files[dat::kRegionFileId].resize(100);  // inside the land height table
  portal.write(portal_);
  EXPECT_EQ(run(), 1);
  const std::string text = err_;
  EXPECT_NE(text.find("\nError: parse Region\n\nCaused by:\n    failed to fill whole buffer\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("baking"), std::string::npos);  // nothing is baked
}

TEST_F(TwinrunTest, OutputFailuresComeAfterBothRuns) {
  // A regular file where the output directory should be makes creating run1 fail, which happens
  // only after both bakes. The I/O error is the headline, with no cause and no totals after it.
  std::ofstream(dir_ / "plain-file") << "x";
  env_["QUILLMOOR_DETERMINISM_OUT"] = (dir_ / "plain-file").string();
  EXPECT_EQ(run(), 1);
  const std::string text = err_;
  EXPECT_NE(text.find("(run 2)\nError: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Caused by"), std::string::npos);  // the I/O error is the headline
  EXPECT_EQ(text.find("total placements"), std::string::npos);
}

TEST_F(TwinrunTest, WriteFailureNamesTheFile) {
  const auto blocker = dir_ / "out" / "run1" / "0xA3AF.scenery.jsonl";
  // A directory at the path of a ring file makes that write fail, with the full path in the
  // report, while the earlier file 0xA3AE remains.
  std::filesystem::create_directories(blocker);
  EXPECT_EQ(run(), 1);
  const std::string text = err_;
  EXPECT_NE(text.find("Error: write " + blocker.string() + "\n\nCaused by:\n    Is a directory (os error 21)\n"),
            std::string::npos)
      << text;
  // Files written before the failure stay.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "run1" / "0xA3AE.scenery.jsonl"));
}

TEST_F(TwinrunTest, EmptyOutputVariableMeansTheCurrentDirectory) {
  env_["QUILLMOOR_DETERMINISM_OUT"] = "";
  const auto here = std::filesystem::current_path();
  std::filesystem::create_directories(dir_ / "cwd");
  std::filesystem::current_path(dir_ / "cwd");
  const int status = run();
  // The current directory is process-wide, so it is restored right after the run, before any
  // expectation. The empty variable puts run2 under the working directory.
  std::filesystem::current_path(here);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(test_support::read_file(dir_ / "cwd" / "run2" / "0xA9B4.scenery.jsonl"), std::string(kExampleLine) + "\n");
}

// Arguments: --help and --version answer on standard output; anything
// else is a one-line usage error; none runs the check (the tests above).
TEST(TwinrunArgumentsTest, HelpVersionAndUsageErrors) {
  const Settings settings{{"/p1/client_portal.dat", "/p2/client_portal.dat"},
                          {"/p1/client_cell_1.dat", "/p2/client_cell_1.dat"},
                          "/o/determinism-out"};
  // Fails the test if consulted, showing that only the no-argument path reads the environment.
  const auto never_read = [](const char*) -> std::optional<std::string> {
    ADD_FAILURE() << "the environment is read only by the check";
    return std::nullopt;
  };
  const auto run = [&](std::vector<std::string> args) {
    return test_support::capture(
        [&](std::FILE* out, std::FILE* err) { return twinrun_main(args, never_read, settings, out, err); });
  };
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const auto help = run({flag});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, help_text(settings));
    std::size_t at = 0;
    for (const char* fragment : {"usage: twinrun [--help | --version]", "QUILLMOOR_PORTAL_DAT", "QUILLMOOR_CELL_DAT",
                                 "QUILLMOOR_DETERMINISM_OUT", "empty means the", "/p1/client_portal.dat",
                                 "/p2/client_portal.dat", "/p1/client_cell_1.dat", "/p2/client_cell_1.dat",
                                 "/o/determinism-out", "0 after PASS", "2 for a usage error", "101 when"}) {
      // Each fragment is searched for from where the previous one was found, so the fragments must
      // appear in this order.
      const std::size_t found = help.out.find(fragment, at);
      EXPECT_NE(found, std::string::npos) << fragment;
      if (found != std::string::npos) at = found;
    }
  }
  // The help of the built tool names the locations compiled into it.
  const Settings built = built_in_settings();
  const std::string built_help = help_text(built);
  for (const auto& path : built.portal_fallbacks) EXPECT_NE(built_help.find(path), std::string::npos) << path;
  EXPECT_NE(built_help.find(built.default_output_dir), std::string::npos);

  const auto version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("twinrun ") + kVersion + "\n");
  EXPECT_EQ(version.err, "");

  struct Bad {
    std::vector<std::string> args;
    const char* named;
  };
  // "--help x" shows that an extra argument after a flag is a usage error naming the extra
  // argument.
  for (const Bad& bad : {Bad{{"--frob"}, "--frob"}, Bad{{"out-dir"}, "out-dir"}, Bad{{"--help", "x"}, "x"}}) {
    SCOPED_TRACE(bad.named);
    const auto r = run(bad.args);
    EXPECT_EQ(r.status, common::kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("twinrun: unexpected argument '") + bad.named +
                         "': twinrun takes no arguments but --help and --version\n");
  }
}

TEST(ReportComparisonTest, PrintsDriftDetailsAndFails) {
  const RunResult run1 = {{0x0001, {"a", "b"}}, {0x0002, {"c"}}, {0x0003, {"d"}}, {0x0004, {}}};
  const RunResult run2 = {{0x0001, {"a", "B"}}, {0x0002, {"c", "extra"}}, {0x0003, {"d"}}, {0x0004, {}}};
  std::optional<common::Result<int, common::ErrorChain>> verdict;
  const auto err = test_support::capture([&](std::FILE*, std::FILE* e) {
                     verdict.emplace(report_comparison(e, run1, run2));
                     return 0;
                   }).err;
  ASSERT_FALSE(verdict->ok());
  EXPECT_EQ(err,
            "twinrun: total placements = 4 across 4 LBs\n"
            "  LB 0x0001: 2 vs 2 lines\n"
            "    line 1: b\n"
            "           : B\n"
            "  LB 0x0002: 1 vs 2 lines\n");
  EXPECT_EQ(common::render_report(verdict->error()), "Error: twinrun: FAIL \u2014 2 LBs drifted between runs\n");
}

TEST(ReportComparisonTest, SequenceDriftStops) {
  const RunResult run1 = {{0x0001, {}}, {0x0002, {}}};
  // Position 1 holds 0x0002 vs 0x0003, so compare_runs stops there. The result is ok with status
  // 101, and no totals line is printed.
  const RunResult run2 = {{0x0001, {}}, {0x0003, {}}};
  std::optional<common::Result<int, common::ErrorChain>> verdict;
  const auto err = test_support::capture([&](std::FILE*, std::FILE* e) {
                     verdict.emplace(report_comparison(e, run1, run2));
                     return 0;
                   }).err;
  ASSERT_TRUE(verdict->ok());
  EXPECT_EQ(**verdict, kSequenceDriftStatus);
  EXPECT_NE(err.find("lb sequence drift"), std::string::npos);
  EXPECT_EQ(err.find("total placements"), std::string::npos);
}

}  // namespace
}  // namespace quillmoor::twinrun
