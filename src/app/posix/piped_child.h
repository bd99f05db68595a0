#pragma once
// A child process with a pipe to its standard input and one from its standard output, each
// with an owner.

#include <string>
#include <string_view>
#include <vector>

#include "app/posix/child_process.h"
#include "app/result.h"
#include "app/unique_fd.h"

namespace ardeno {

struct PipedChild {
  ChildProcess process;
  UniqueFd to_child;    // the child's standard input
  UniqueFd from_child;  // the child's standard output
};

struct SpawnOptions {
  bool quiet_stderr = false;  // standard error to /dev/null
  bool own_group = false;     // its own process group, so one signal reaches a whole pipe
  // The child's environment; empty: the program's own.
  std::vector<std::string> environment;
};

// Starts `argv[0]` without a shell; the error's code is the spawn's errno.
Result<PipedChild> spawn_piped(const std::vector<std::string>& argv, const SpawnOptions& options = {});
// Starts the file held open as `executable_fd` (the child keeps it under the same number), so
// that the child runs that file even when its path has come to name another one since.
Result<PipedChild> spawn_piped_from(int executable_fd, const std::vector<std::string>& argv,
                                    const SpawnOptions& options = {});

// Writes all of `data` to a pipe. A reader that has already ended gives false with errno EPIPE,
// not the SIGPIPE that would end this whole program; other threads' signals are left alone.
bool write_to_pipe(int fd, std::string_view data);

// Runs `argv[0]`, looked up on PATH, without a shell, with its output dropped, and waits for it;
// answers its wait status. The error's code is the spawn's errno.
Result<int> run_quietly(const std::vector<std::string>& argv);

}  // namespace ardeno
