// quillmoor-dat: looks inside an archive. A library under a thin main so
// that every command can be run and checked in a test.
//
//   quillmoor-dat info ARCHIVE [--json]
//   quillmoor-dat ls ARCHIVE [--kind KK] [--json]
//   quillmoor-dat cat ARCHIVE ID
//   quillmoor-dat show ARCHIVE ID [--as KIND]
//   quillmoor-dat verify ARCHIVE [--json]
//
// Exit status (common/exit_status.h): 0 on success, 1 after an error
// report (dat::render_report_once: twinrun's report with each cause once,
// and a hint where one helps) or when verify finds a problem, 2 for a usage
// error. Diagnostics go to standard error, results to standard output. The
// readers `show` picks are quillmoor/dat/record.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmoor/common/error_chain.h"
#include "quillmoor/common/json.h"
#include "quillmoor/common/result.h"
#include "quillmoor/dat/archive.h"
#include "quillmoor/dat/directory_stats.h"

namespace quillmoor::dat_tool {

extern const char* const kUsage;
// The project version, "0.1.0".
extern const char* const kVersion;

// The entries of the archive sorted by id, those of one kind byte only
// when `kind` is given.
std::vector<dat::DatFileEntry> sorted_entries(const dat::DatDatabase& db, std::optional<std::uint8_t> kind);

// One `ls` line: id, stored size, flags and "compressed" or "stored".
std::string ls_line(const dat::DatFileEntry& entry);
common::Json ls_json(const dat::DatFileEntry& entry);

// Points of a run where a test may step in.
struct Hooks {
  // Called once the archive of info, ls, cat or show is open, before
  // anything else is read (a test shrinks the archive here).
  std::function<void()> opened;
};

// The whole command; `args` excludes the program name.
int run_dat_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, const Hooks& hooks = {});

}  // namespace quillmoor::dat_tool
