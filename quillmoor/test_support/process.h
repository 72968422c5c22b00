// Runs a tool as a process, as a user or a script does, and gives back its
// exit status and what it wrote, for tests of whole commands.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillmoor::test_support {

struct ProcessOutcome {
  int status = -1;  // the exit status; -1 when a signal ended the process
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

// Runs argv[0] with `argv` and exactly the environment `env` (standard
// input empty), reading standard output and standard error to their ends.
ProcessOutcome run_process(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

// This process's environment, to start from.
std::map<std::string, std::string> current_environment();

}  // namespace quillmoor::test_support
