// The determinism check as a library: locate and open both archives, load
// the region, bake the ring twice, write both runs, compare and report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/world_bake/archive_location.h"
#include "quillmoor/world_bake/landblock_bake.h"

namespace quillmoor::twinrun {

using world_bake::EnvLookup;
using world_bake::LandblockLines;
using world_bake::RunResult;

// The built-in fallbacks and output directory: the installed world and
// "determinism-out" in the current directory, or in a build tree its sample
// world first and its output folder (world_bake::tool_locations).
struct Settings {
  std::vector<std::string> portal_fallbacks;
  std::vector<std::string> cell_fallbacks;
  std::string default_output_dir;
};

Settings built_in_settings();

// The landblocks whose lines differ between the runs, in ring order, with
// the total of run 1's lines. `sequence_drift` is set instead when the two
// runs disagree on the landblock at some position.
struct Comparison {
  std::uint64_t total_placements = 0;
  std::vector<std::uint16_t> drifted;
  std::optional<std::size_t> sequence_drift;
};
Comparison compare_runs(const RunResult& run1, const RunResult& run2);

// Prints the detail lines of every drifted landblock.
void print_drift(std::FILE* err, const Comparison& comparison, const RunResult& run1, const RunResult& run2);

inline constexpr int kSequenceDriftStatus = 101;

// Compares the runs and prints the totals and the verdict: 0 after PASS,
// kSequenceDriftStatus when the runs disagree on the landblock order, the
// FAIL error after the drift details otherwise.
common::Result<int, common::ErrorChain> report_comparison(std::FILE* err, const RunResult& run1, const RunResult& run2);

// The whole tool. Messages go to `err`; returns the exit status: 0 after
// PASS, 1 after an error report (FAIL included), 101 when the two runs
// disagree on the landblock order.
int run_twinrun(const EnvLookup& env, const Settings& settings, std::FILE* err);

// The project version, "0.1.0".
extern const char* const kVersion;

// The --help text: what twinrun does, its variables, the fallback
// locations and output directory of `settings`, its exit statuses.
std::string help_text(const Settings& settings);

// The command: no arguments runs the check exactly as run_twinrun; --help
// or -h prints help_text and --version the version to `out` (status 0);
// anything else is a one-line usage error on `err` (status 2).
int twinrun_main(const std::vector<std::string>& args, const EnvLookup& env, const Settings& settings, std::FILE* out,
                 std::FILE* err);

}  // namespace quillmoor::twinrun
