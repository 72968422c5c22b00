// quillmoor-drift: compares two bakes of a world and tells how far they
// drifted apart, down to the units in the last place of a 32-bit float.
//
//   quillmoor-drift [--json] [--map FILE.svg] [--html FILE.html] A B
//   quillmoor-drift --libm FILE
//
// A and B are each a directory of 0xXXXX.scenery.jsonl files (twinrun's
// run1/, quillmoor-bake --out), a stream (quillmoor-bake --stream, lines
// led by "landblock") or a digest manifest (quillmoor-bake --digest); the
// comparison itself is quillmoor/compare/drift.h.
//
// Exit status: 0 identical, 1 any drift, 2 usage or input error (with the
// error report, render_report).
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmoor/common/result.h"

namespace quillmoor::drift_tool {

extern const char* const kUsage;

struct Options {
  std::string a, b;
  bool json = false;
  std::optional<std::string> map;
  std::optional<std::string> html;
  std::optional<std::string> libm;  // a record of math-library calls to check here
  // The digests of the same two bakes, when A and B hold lines.
  std::optional<std::pair<std::string, std::string>> stages;
};
common::Result<Options, std::string> parse_options(const std::vector<std::string>& args);

// The whole command.
int run_drift_tool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace quillmoor::drift_tool
