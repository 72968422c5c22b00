// The exit statuses every tool of the project uses.
#pragma once

namespace quillmoor::common {

inline constexpr int kExitOk = 0;
// An error report was printed, or the tool's check found what it looks for:
// a FAIL verdict, a problem in an archive, drift between two bakes.
inline constexpr int kExitFailure = 1;
// The command line, or an input the tool was given, cannot be used.
inline constexpr int kExitUsage = 2;

}  // namespace quillmoor::common
