// A child process with a pipe to its standard input and one from its standard output.
#include "app/posix/piped_child.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// The parent's own environment, passed on when SpawnOptions gives none.
extern char** environ;

namespace ardeno {

namespace {

// Pointers into `strings` plus the null terminator that argv and envp arrays need; they stay valid
// only while `strings` lives unchanged.
std::vector<char*> pointers(const std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// Both ends are close-on-exec, so in the child only the copies dup2 puts on 0 and 1 survive exec.
Result<std::pair<UniqueFd, UniqueFd>> make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return make_error("pipe failed", errno);
  return std::pair{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Builds both pipes and spawns with the child's ends on standard input and output; the parent
// keeps only we_write and we_read.
Result<PipedChild> spawn(const std::string& program, const std::vector<std::string>& argv, const SpawnOptions& options,
                         int inherit_fd) {
  auto in_pipe = make_pipe();
  if (!in_pipe) return in_pipe.error();
  auto out_pipe = make_pipe();
  if (!out_pipe) return out_pipe.error();
  auto& [child_reads, we_write] = in_pipe.value();
  auto& [we_read, child_writes] = out_pipe.value();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child_reads.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, child_writes.get(), STDOUT_FILENO);
  if (options.quiet_stderr) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Duplicated onto itself, a descriptor loses its close-on-exec flag in the child only.
  if (inherit_fd >= 0) posix_spawn_file_actions_adddup2(&actions, inherit_fd, inherit_fd);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Process group 0 means a new group whose id is the child's pid, which is what lets ChildProcess
  // signal -pid to reach the whole group.
  if (options.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  auto args = pointers(argv);
  auto env = pointers(options.environment);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so `program` must be a path; it returns an error number
  // rather than setting errno.
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(),
                                  options.environment.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return make_error("spawn failed", spawned);
  // own_group selects Reach::group, so ending this child signals everything it started in that
  // group.
  return PipedChild{
      .process = ChildProcess(pid, options.own_group ? ChildProcess::Reach::group : ChildProcess::Reach::process),
      .to_child = std::move(we_write),
      .from_child = std::move(we_read),
  };
}

}  // namespace

bool write_to_pipe(int fd, std::string_view data) {
  sigset_t pipe_signal, before, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // Blocked, a SIGPIPE raised by this thread's write stays pending for it alone and is taken back
  // below; one that was already pending belongs to someone else and is left.
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  std::size_t done = 0;
  int failure = 0;
  // A short write continues where it stopped; EINTR retries, and any other error stops the loop
  // with its errno kept in failure.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      failure = errno;
      break;
    }
  }
  // Only a SIGPIPE this write raised is taken: a zero timeout makes sigtimedwait consume it
  // without waiting, so restoring the mask does not deliver it.
  if (failure == EPIPE && !was_pending) {
    const timespec now{};
    while (sigtimedwait(&pipe_signal, nullptr, &now) < 0 && errno == EINTR) {
    }
  }
  // The earlier mask comes back first and errno is set last, because the signal calls above may
  // change errno.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = failure;
  return failure == 0;
}

// argv[0] is both the program path and the child's own argv[0], so argv must not be empty.
Result<PipedChild> spawn_piped(const std::vector<std::string>& argv, const SpawnOptions& options) {
  return spawn(argv.front(), argv, options, -1);
}

Result<PipedChild> spawn_piped_from(int executable_fd, const std::vector<std::string>& argv,
                                    const SpawnOptions& options) {
  // The child execs /proc/self/fd/N, which resolves in the child itself; spawn dup2s the
  // descriptor onto itself so N is still open there when exec runs.
  return spawn("/proc/self/fd/" + std::to_string(executable_fd), argv, options, executable_fd);
}

Result<int> run_quietly(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and error go to /dev/null; standard input is inherited.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  auto args = pointers(argv);
  pid_t pid = -1;
  // Unlike spawn above, posix_spawnp looks argv[0] up on PATH.
  const int spawned = posix_spawnp(&pid, argv.front().c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return make_error("cannot start " + argv.front(), spawned);
  int status = 0;
  // Blocks until the child ends, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The raw wait status, to be read with the wait macros such as WIFEXITED and WEXITSTATUS.
  return status;
}

}  // namespace ardeno
