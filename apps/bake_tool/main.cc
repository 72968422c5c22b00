// quillmoor-bake: the general bake (see apps/bake_tool/bake_tool.h).
#include <cstdio>
#include <string>
#include <vector>

#include "apps/bake_tool/bake_tool.h"
#include "quillmoor/common/exit_status.h"

int main(int argc, char** argv) {
  // argv[0], the program name, is left out of the arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quillmoor::bake_tool::run_bake_tool(args, quillmoor::world_bake::process_env,
                                                         quillmoor::bake_tool::built_in_fallbacks(), stdout, stderr);
  // A buffered write can fail only when flushed, so a failed flush turns a successful run into a
  // failure, while a non-zero status from the tool is kept.
  if (std::fflush(stdout) != 0 && status == 0) {
    std::fputs("quillmoor-bake: write to standard output failed\n", stderr);
    return quillmoor::common::kExitFailure;
  }
  return status;
}
