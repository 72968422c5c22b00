/*
 * Runs the scenery determinism check. run locates the portal and cell archives from the
 * environment or the fallbacks in Settings, opens them, loads the region, bakes the same landblock
 * ring twice into lines, writes both runs under one output directory and passes them to
 * report_comparison. compare_runs pairs the two runs position by position. print_drift shows the
 * first differing line of each drifted landblock, and report_comparison turns the comparison into
 * a status or a FAIL error. twinrun_main dispatches on the arguments, while run_twinrun renders
 * any error chain to err and maps it to the failure status.
 */
#include "apps/twinrun/twinrun.h"

#include <system_error>

#include "quillmoor/common/exit_status.h"
#include "quillmoor/common/io_error.h"
#include "quillmoor/common/text_encoding.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/region.h"
#include "quillmoor/world_bake/landblock_list.h"
#include "quillmoor/world_bake/line_file.h"

// QUILLMOOR_INSTALLED_WORLD_DIR and QUILLMOOR_INSTALLED_OUT come from the
// build (quillmoor_world_locations in cmake/Quillmoor.cmake).

namespace quillmoor::twinrun {

namespace {

constexpr const char* kOutVariable = "QUILLMOOR_DETERMINISM_OUT";

// Everything between start-up and the verdict; the archives, region and
// runs are released when it returns, before any report is printed.
common::Result<int, common::ErrorChain> run(const EnvLookup& env, const Settings& settings, std::FILE* err) {
  // Each variable is put ahead of its fallbacks. The portal is located first, so a missing portal
  // is what gets reported even when the cell is missing too.
  const auto portal_var = env(world_bake::kPortalVariable);
  const auto cell_var = env(world_bake::kCellVariable);
  const auto portal_candidates = world_bake::candidate_paths(portal_var, settings.portal_fallbacks);
  const auto cell_candidates = world_bake::candidate_paths(cell_var, settings.cell_fallbacks);

  QM_ASSIGN_OR_RETURN(const std::string portal_path,
                      world_bake::locate_archive(portal_candidates, "client_portal.dat"));
  QM_ASSIGN_OR_RETURN(const std::string cell_path, world_bake::locate_archive(cell_candidates, "client_cell_1.dat"));

  // The banner is printed once both archives are located but before either is opened, so an open
  // failure, such as a directory or socket named as an archive, still shows which paths were
  // chosen. It is flushed so it appears ahead of the slow bakes.
  std::fprintf(err, "twinrun: portal=%s cell=%s\n", common::lossy_utf8(portal_path).c_str(),
               common::lossy_utf8(cell_path).c_str());
  std::fflush(err);

  QM_ASSIGN_OR_RETURN(const dat::DatDatabase portal, world_bake::open_archive(portal_path, "open portal"));
  QM_ASSIGN_OR_RETURN(const dat::DatDatabase cell, world_bake::open_archive(cell_path, "open cell"));
  // A missing or truncated region ends the check here, before any baking is announced.
  QM_ASSIGN_OR_RETURN(const dat::Region region, world_bake::load_region(portal));

  const std::vector<std::uint16_t> ring = world_bake::ring_landblocks();
  std::fprintf(err, "twinrun: baking 13\u00D713 = %zu LBs (run 1)\n", ring.size());
  std::fflush(err);
  const RunResult run1 = world_bake::bake_ring_to_lines(region, portal, cell, ring);
  std::fprintf(err, "twinrun: baking 13\u00D713 = %zu LBs (run 2)\n", ring.size());
  std::fflush(err);
  // Both runs get identical inputs, so any difference between them comes from state created inside
  // each bake call.
  const RunResult run2 = world_bake::bake_ring_to_lines(region, portal, cell, ring);

  // An unset variable falls back to the settings' default. A set but empty value becomes the empty
  // path, which puts run1 and run2 in the current directory.
  const std::filesystem::path out = env(kOutVariable).value_or(settings.default_output_dir);
  for (const char* sub : {"run1", "run2"}) {
    std::error_code ec;
    // Directories are created only after both bakes, so an unusable output location fails after
    // "(run 2)" and before any totals. The error code becomes the headline message, with no cause
    // chain.
    std::filesystem::create_directories(out / sub, ec);
    if (ec) return common::Err{common::ErrorChain(common::IoError::from_errno(ec.value()).message())};
  }
  // All of run 1 is written before run 2. The first write failure returns at once, and files
  // already written stay on disk.
  for (const auto& [runs, sub] : {std::pair{&run1, "run1"}, std::pair{&run2, "run2"}}) {
    for (const LandblockLines& entry : *runs) QM_TRY(world_bake::write_lines(out / sub, entry.landblock, entry.lines));
  }

  return report_comparison(err, run1, run2);
}

// Linear scan for the first entry with the landblock; returns nullptr when none has it.
const LandblockLines* first_with_id(const RunResult& run, std::uint16_t id) {
  for (const auto& entry : run) {
    if (entry.landblock == id) return &entry;
  }
  return nullptr;
}

}  // namespace

Settings built_in_settings() {
  // The two paths are build definitions, so the fallbacks and default output directory are fixed
  // when the tool is built.
  const world_bake::ToolLocations locations =
      world_bake::tool_locations(QUILLMOOR_INSTALLED_WORLD_DIR, QUILLMOOR_INSTALLED_OUT);
  world_bake::ArchiveFallbacks fallbacks = world_bake::fallbacks_in(locations.world_folders);
  return Settings{std::move(fallbacks.portal), std::move(fallbacks.cell), locations.output_folder};
}

Comparison compare_runs(const RunResult& run1, const RunResult& run2) {
  Comparison c;
  // Only the shared prefix of the runs is compared. Example: run1 {1:[a,b],2:[c],3:[d],4:[]}
  // against run2 {1:[a,B],2:[c,extra],3:[d],4:[]} gives a total of 4 (run 1's lines only) and
  // drifted {1,2}.
  const std::size_t n = std::min(run1.size(), run2.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (run1[i].landblock != run2[i].landblock) {
      // A landblock mismatch stops the scan; report_comparison then ignores the totals and drift
      // gathered so far.
      c.sequence_drift = i;
      return c;
    }
    c.total_placements += run1[i].lines.size();
    if (run1[i].lines != run2[i].lines) c.drifted.push_back(run1[i].landblock);
  }
  return c;
}

void print_drift(std::FILE* err, const Comparison& comparison, const RunResult& run1, const RunResult& run2) {
  for (const std::uint16_t id : comparison.drifted) {
    // Both lookups find an entry, because compare_runs records an id only at a position where the
    // two runs hold the same landblock.
    const LandblockLines* a = first_with_id(run1, id);
    const LandblockLines* b = first_with_id(run2, id);
    std::fprintf(err, "  LB 0x%04X: %zu vs %zu lines\n", id, a->lines.size(), b->lines.size());
    // Only the first differing line within the shorter list is printed. When one list merely
    // extends the other (1 vs 2 lines with an equal first line), only the count line appears.
    const std::size_t n = std::min(a->lines.size(), b->lines.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (a->lines[i] != b->lines[i]) {
        std::fprintf(err, "    line %zu: %s\n", i, a->lines[i].c_str());
        std::fprintf(err, "           : %s\n", b->lines[i].c_str());
        break;
      }
    }
  }
}

common::Result<int, common::ErrorChain> report_comparison(std::FILE* err, const RunResult& run1,
                                                          const RunResult& run2) {
  const Comparison comparison = compare_runs(run1, run2);
  // Sequence drift returns a successful result carrying kSequenceDriftStatus, so run_twinrun exits
  // 101 without an error report, and no totals are printed.
  if (comparison.sequence_drift) {
    const std::size_t i = *comparison.sequence_drift;
    std::fprintf(err, "twinrun: internal error: lb sequence drift at position %zu: 0x%04X vs 0x%04X\n", i,
                 run1[i].landblock, run2[i].landblock);
    return kSequenceDriftStatus;
  }
  std::fprintf(err, "twinrun: total placements = %llu across %zu LBs\n",
               static_cast<unsigned long long>(comparison.total_placements), run1.size());
  if (comparison.drifted.empty()) {
    std::fprintf(err, "twinrun: PASS \u2014 all 169 LBs byte-identical across 2 runs\n");
    return common::kExitOk;
  }
  print_drift(err, comparison, run1, run2);
  // Drift becomes an error, which run_twinrun renders as a report before exiting with the failure
  // status; the detail lines are already printed above it.
  return common::Err{common::ErrorChain("twinrun: FAIL \u2014 " + std::to_string(comparison.drifted.size()) +
                                        " LBs drifted between runs")};
}

// Set by the build (apps/twinrun/CMakeLists.txt).
const char* const kVersion = QUILLMOOR_VERSION;

std::string help_text(const Settings& settings) {
  std::string text =
      "usage: twinrun [--help | --version]\n"
      "\n"
      "Checks that the terrain scenery bake is deterministic: bakes the ring of 13 x 13\n"
      "landblocks (A3AE to AFBA) twice in one process, each time with fresh caches whose\n"
      "hash maps are seeded at random, writes both runs as JSON lines (run1/ and run2/,\n"
      "one 0xXXXX.scenery.jsonl per landblock) and reports PASS when they are\n"
      "byte-identical, FAIL with the drifted landblocks otherwise. Messages go to\n"
      "standard error; the run files are complete once the verdict is printed.\n"
      "\n"
      "Environment:\n"
      "  QUILLMOOR_PORTAL_DAT       the portal archive (client_portal.dat)\n"
      "  QUILLMOOR_CELL_DAT         the cell archive (client_cell_1.dat)\n"
      "  QUILLMOOR_DETERMINISM_OUT  where run1/ and run2/ are written; empty means the\n"
      "                             current directory\n"
      "A variable naming a path that does not exist is passed over without a word for\n"
      "the built-in locations, tried in this order:\n";
  // Appends a heading and one indented line per path, in the order the paths are tried.
  const auto list = [&](const char* what, const std::vector<std::string>& paths) {
    text += std::string("  ") + what + ":\n";
    for (const auto& path : paths) text += "    " + path + "\n";
  };
  list("portal archive", settings.portal_fallbacks);
  list("cell archive", settings.cell_fallbacks);
  text += "  output directory when QUILLMOOR_DETERMINISM_OUT is unset:\n    " + settings.default_output_dir +
          (std::filesystem::path(settings.default_output_dir).is_relative() ? " (in the current directory)" : "") +
          "\n";
  text +=
      "\n"
      "Exit status: 0 after PASS, 1 after an error report (a FAIL verdict included),\n"
      "2 for a usage error, 101 when the two runs disagree on the order of the\n"
      "landblocks (an internal consistency check).\n";
  return text;
}

int twinrun_main(const std::vector<std::string>& args, const EnvLookup& env, const Settings& settings, std::FILE* out,
                 std::FILE* err) {
  if (args.empty()) return run_twinrun(env, settings, err);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(help_text(settings).c_str(), out);
    return common::kExitOk;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::fprintf(out, "twinrun %s\n", kVersion);
    return common::kExitOk;
  }
  // A recognised flag in args[0] can only reach here with two or more arguments, since a lone flag
  // returned above. So args[1] exists and is named: "--help x" names "x".
  std::fprintf(err, "twinrun: unexpected argument '%s': twinrun takes no arguments but --help and --version\n",
               args[0] == "--help" || args[0] == "-h" || args[0] == "--version" ? args[1].c_str() : args[0].c_str());
  return common::kExitUsage;
}

int run_twinrun(const EnvLookup& env, const Settings& settings, std::FILE* err) {
  auto outcome = run(env, settings, err);
  if (outcome.ok()) return *outcome;
  // An ok result already carries the status: 0 after PASS, or kSequenceDriftStatus.
  std::fputs(common::render_report(outcome.error()).c_str(), err);
  return common::kExitFailure;
}

}  // namespace quillmoor::twinrun
