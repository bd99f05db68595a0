// A child process with a pipe to its standard input and one from its standard output.
#include "speech/piped_child.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace ardeno::speech {

namespace {

// The pointers point into `strings`, which must outlive the spawn; the trailing null ends the argv
// or envp array.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<PipedChild> spawn_piped(const std::vector<std::string>& argv, const SpawnOptions& options) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of the spawned program; the dup2 copies below lose the flag
  // and stay open as the child's standard input and output.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return make_error("pipe failed", errno);
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return make_error("pipe failed", errno);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  if (options.quiet_stderr) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (options.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's process group ID equal its own pid.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  auto args = pointers(argv);
  auto env = pointers(options.environment);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path to the program, and argv must not
  // be empty.
  const int spawned = posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, args.data(),
                                  options.environment.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(in_pipe[0]);
  // The parent closes the child's ends, so closing to_child gives the child end of file, and reads
  // of from_child end once the child's output closes.
  close(out_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    // posix_spawn returns its error number instead of setting errno.
    return make_error("spawn failed", spawned);
  }
  return PipedChild{pid, in_pipe[1], out_pipe[0]};
}

}  // namespace ardeno::speech
