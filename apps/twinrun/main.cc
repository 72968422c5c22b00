// twinrun: bakes the ring of 169 landblocks twice with freshly seeded caches
// and checks that both runs are byte-identical. The archives and the output
// directory come from the environment; the only arguments are --help and
// --version.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/twinrun/twinrun.h"
#include "quillmoor/common/exit_status.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = quillmoor::twinrun::twinrun_main(args, quillmoor::world_bake::process_env,
                                                      quillmoor::twinrun::built_in_settings(), stdout, stderr);
  if (std::fflush(stdout) != 0 && status == 0) return quillmoor::common::kExitFailure;
  return status;
}
