// quillmoor-dat: the archive inspector (see apps/dat_tool/dat_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "apps/dat_tool/dat_tool.h"
#include "quillmoor/common/exit_status.h"

int main(int argc, char** argv) {
  // argv[0], the program name, is left out.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quillmoor::dat_tool::run_dat_tool(args, stdout, stderr);
  // A write error may only show up at the flush. A nonzero status from run_dat_tool is kept, not
  // replaced.
  if (std::fflush(stdout) != 0 && status == 0) {
    std::fputs("quillmoor-dat: write to standard output failed\n", stderr);
    return quillmoor::common::kExitFailure;
  }
  return status;
}
