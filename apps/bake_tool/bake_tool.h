// quillmoor-bake: bakes any landblocks of a world, in either height mode,
// on one or more threads, writing twinrun's placement lines and, on
// request, a picture of the result.
//
//   quillmoor-bake [--portal P] [--cell C] (LB... | --all) [--slope]
//                  [--out DIR | --stream FILE] [--map FILE.svg]
//                  [--threads N] [--progress | --no-progress]
//                  [--exact] [--digest FILE] [--bake-order id|reverse|shuffle:SEED]
//                  [--trace FILE] [--libm-calls FILE] [--strict]
//
// Exit status (common/exit_status.h): 0 on success, 1 after an error
// report (dat::render_report_once) or, with --strict, when a requested
// landblock has no usable terrain or an archive changed while it was read,
// 2 for a usage error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/result.h"
#include "quillmoor/world_bake/archive_location.h"
#include "quillmoor/world_bake/bake_order.h"

namespace quillmoor::bake_tool {

extern const char* const kUsage;
// The project version, "0.1.0".
extern const char* const kVersion;

// The locations the build names: its sample world, then the installed one.
world_bake::ArchiveFallbacks built_in_fallbacks();

enum class ProgressMode { kAuto, kOn, kOff };

struct Options {
  std::optional<std::string> portal;  // else QUILLMOOR_PORTAL_DAT, then the fallbacks
  std::optional<std::string> cell;    // else QUILLMOOR_CELL_DAT, then the fallbacks
  std::vector<std::uint16_t> landblocks;
  bool all = false;
  bool slope = false;
  std::optional<std::string> out_dir;
  std::optional<std::string> stream;  // "-" is standard output
  std::optional<std::string> map;
  unsigned threads = 1;
  ProgressMode progress = ProgressMode::kAuto;
  bool exact = false;                     // floats as the shortest exact decimals
  std::optional<std::string> digest;      // the digest manifest, with each landblock's stage digests
  std::optional<std::string> trace;       // every step of every landblock, JSON Lines
  std::optional<std::string> libm_calls;  // the record of the math library's calls
  std::optional<world_bake::BakeOrder> bake_order;
  // Exit 1 (after the same output and warnings) when a requested landblock
  // has no terrain or unreadable terrain, or an archive changed while it
  // was read.
  bool strict = false;
};

// Points of a run where a test may step in; each is called on the calling
// thread.
struct Hooks {
  // Both archives are open; nothing else is read yet, not even the region.
  std::function<void()> opened;
  // The landblock's result was taken over (written, streamed, kept for
  // the map); the next ones may already be baking.
  std::function<void(std::uint16_t landblock)> taken;
};

// Parses the arguments (program name excluded). The error is the usage
// message's first line.
common::Result<Options, std::string> parse_options(const std::vector<std::string>& args);

// Runs a parsed command. Lines go to the stream or the files; without
// --out or --stream they go to `out`, unless only a map was asked for.
// The folders of --stream and --map must exist, --out may create its last
// folder only; every file is written under a temporary name and renamed
// into place once complete. Requested landblocks whose terrain is missing
// or unreadable are named in warnings on `err` before the summary, and so
// is an archive whose length or modification time changed between its
// opening and the end of the bake; with --strict either makes the exit
// status 1, with a last line that says why. --all on an archive without
// terrain is an error.
int run_bake(const Options& options, const world_bake::EnvLookup& env, const world_bake::ArchiveFallbacks& fallbacks,
             std::FILE* out, std::FILE* err, const Hooks& hooks = {});

// The whole command: --help, --version, usage errors, then run_bake.
int run_bake_tool(const std::vector<std::string>& args, const world_bake::EnvLookup& env,
                  const world_bake::ArchiveFallbacks& fallbacks, std::FILE* out, std::FILE* err,
                  const Hooks& hooks = {});

}  // namespace quillmoor::bake_tool
