// quillmoor-drift: how far two bakes drifted apart (see apps/drift_tool/drift_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "apps/drift_tool/drift_tool.h"
#include "quillmoor/common/exit_status.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quillmoor::drift_tool::run_drift_tool(args, stdout, stderr);
  // A failed write of buffered output may surface only at flush, so a non-zero fflush turns any
  // status into kExitUsage with its own message.
  if (std::fflush(stdout) != 0) {
    std::fputs("quillmoor-drift: write to standard output failed\n", stderr);
    return quillmoor::common::kExitUsage;
  }
  return status;
}
