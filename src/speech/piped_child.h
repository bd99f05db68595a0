#pragma once
// A child process with a pipe to its standard input and one from its standard output.

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/result.h"

namespace ardeno::speech {

struct PipedChild {
  pid_t pid = -1;
  int to_child = -1;    // the child's standard input
  int from_child = -1;  // the child's standard output
};

struct SpawnOptions {
  bool quiet_stderr = false;  // standard error to /dev/null
  bool own_group = false;     // its own process group, so one signal reaches a whole pipe
  // The child's environment; empty: the program's own.
  std::vector<std::string> environment;
};

// Starts `argv[0]` without a shell; the error's code is the spawn's errno.
Result<PipedChild> spawn_piped(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace ardeno::speech
