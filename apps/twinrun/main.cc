// twinrun: bakes the ring of 169 landblocks twice with freshly seeded caches
// and checks that both runs are byte-identical. Takes no arguments; the
// archives and the output directory come from the environment.
#include <cstdio>

#include "apps/twinrun/twinrun.h"

int main() {
  return quillmoor::twinrun::run_twinrun(quillmoor::world_bake::process_env, quillmoor::twinrun::built_in_settings(),
                                         stderr);
}
