// twinrun as a process: the environment set per case, standard error and
// the exit status as a user sees them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "apps/twinrun/twinrun.h"
#include "quillmoor/test_support/fixture_world.h"
#include "quillmoor/test_support/process.h"
#include "quillmoor/test_support/temp_dir.h"

namespace quillmoor {
namespace {

using test_support::ProcessOutcome;

// True when a built-in portal fallback exists on this machine. In that case the portal can never
// be missing, whatever the variables say.
bool fallbacks_exist() {
  const auto settings = twinrun::built_in_settings();
  return world_bake::locate(settings.portal_fallbacks).has_value();
}

class TwinrunProcessTest : public ::testing::Test {
 protected:
  // Each test gets its own temp directory with the example portal and cell archives written into
  // it.
  TwinrunProcessTest() {
    test_support::example_portal().write(portal_);
    test_support::example_cell().write(cell_);
  }
  ProcessOutcome run(std::map<std::string, std::string> env) {
    // The child sees only the variables in env, so each case decides exactly which archive
    // locations it is given.
    return test_support::run_process({QUILLMOOR_TWINRUN_EXE}, env);
  }

  test_support::TempDir dir_{"twinrun-process"};
  std::string portal_ = (dir_ / "client_portal.dat").string();
  std::string cell_ = (dir_ / "client_cell_1.dat").string();
  std::string out_ = (dir_ / "out").string();
};

TEST_F(TwinrunProcessTest, NotFoundReports) {
  // Skipped when a built-in world exists, because its fallbacks would supply the archive and the
  // not-found cases could not happen.
  if (fallbacks_exist()) GTEST_SKIP() << "the built-in sample world exists; nothing is missing";
  const std::string no_portal = "Error: client_portal.dat not found in any candidate location\n";
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string err;
  };
  // Every case fails at location, before the banner, so standard error holds only the not-found
  // report. The cell case sets only the portal, so the portal is found and the cell lookup fails.
  const Case cases[] = {
      {"no variables", {}, no_portal},
      {"portal variable names a missing path", {{"QUILLMOOR_PORTAL_DAT", portal_ + ".gone"}}, no_portal},
      {"empty portal variable", {{"QUILLMOOR_PORTAL_DAT", ""}, {"QUILLMOOR_CELL_DAT", cell_}}, no_portal},
      {"cell missing",
       {{"QUILLMOOR_PORTAL_DAT", portal_}},
       "Error: client_cell_1.dat not found in any candidate location\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessOutcome o = run(c.env);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, c.err);
  }
}

TEST_F(TwinrunProcessTest, DirectoryAsPortalPrintsTheBannerThenTheOpenReport) {
  const std::string dir = dir_.path().string();
  // The directory exists, so it is located and the banner printed, but reading the archive header
  // from it fails.
  const ProcessOutcome o =
      run({{"QUILLMOOR_PORTAL_DAT", dir}, {"QUILLMOOR_CELL_DAT", cell_}, {"QUILLMOOR_DETERMINISM_OUT", out_}});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "twinrun: portal=" + dir + " cell=" + cell_ +
                       "\n"
                       "Error: open portal\n"
                       "\n"
                       "Caused by:\n"
                       "    0: Binary read error: Is a directory (os error 21)\n"
                       "       While parsing field 'magic' in DatHeader\n"
                       "    1: Is a directory (os error 21)\n"
                       "       While parsing field 'magic' in DatHeader\n"
                       "    2: Is a directory (os error 21)\n");
}

TEST_F(TwinrunProcessTest, BothArchivesFoundPasses) {
  const ProcessOutcome o =
      run({{"QUILLMOOR_PORTAL_DAT", portal_}, {"QUILLMOOR_CELL_DAT", cell_}, {"QUILLMOOR_DETERMINISM_OUT", out_}});
  EXPECT_EQ(o.status, 0);
  // The example world yields a single placement across all 169 landblocks. A landblock with no
  // placements still gets an empty file.
  EXPECT_EQ(o.err, "twinrun: portal=" + portal_ + " cell=" + cell_ +
                       "\n"
                       "twinrun: baking 13\u00D713 = 169 LBs (run 1)\n"
                       "twinrun: baking 13\u00D713 = 169 LBs (run 2)\n"
                       "twinrun: total placements = 1 across 169 LBs\n"
                       "twinrun: PASS \u2014 all 169 LBs byte-identical across 2 runs\n");
  EXPECT_EQ(std::filesystem::file_size(dir_ / "out/run1/0xA3AE.scenery.jsonl"), 0u);
}

TEST_F(TwinrunProcessTest, UnopenablePortalReportsThePathError) {
  // A socket exists for the status query but cannot be opened as a file.
  const std::string socket_path = (dir_ / "portal.sock").string();
  // A bound Unix socket leaves a filesystem entry, so locating the path succeeds while opening it
  // as a file fails.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The socket is closed only after the child has run, so it exists for the whole run.
  const ProcessOutcome o = run({{"QUILLMOOR_PORTAL_DAT", socket_path}, {"QUILLMOOR_CELL_DAT", cell_}});
  ::close(fd);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "twinrun: portal=" + socket_path + " cell=" + cell_ +
                       "\n"
                       "Error: open portal\n"
                       "\n"
                       "Caused by:\n"
                       "    0: Failed to open file at " +
                       socket_path +
                       ": No such device or address (os error 6)\n"
                       "    1: No such device or address (os error 6)\n");
}

}  // namespace
}  // namespace quillmoor
