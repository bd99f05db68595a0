// The hand-down of the single-instance socket to a self-update's new version.
#include "update/posix/successor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/posix/piped_child.h"

// The whole environment of this process is copied into the new version's environment, with the two
// hand-off variables replaced.
extern char** environ;

namespace ardeno::update {

namespace {

// `code` defaults to errno as read at the call. posix_spawn returns its error number instead of
// setting errno, so its caller passes that number in.
Error errno_error(const std::string& what, int code = errno) {
  return make_error(what + ": " + std::strerror(code), code);
}

// Matches only an entry that is exactly `name` followed by '=', so an entry such as "NAME_X=1" is
// not taken for "NAME".
bool names_variable(const char* entry, const char* name) {
  const auto length = std::strlen(name);
  return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

// Answers nullopt when the variable is unset or empty, has trailing characters, names a descriptor
// below 3 or above 65535, or names one that is not open. For example "7" with descriptor 7 open
// gives 7, while "7x" or "2" give nullopt.
std::optional<int> open_fd_from(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 3 || fd > 65535 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) return std::nullopt;
  // Ours from here: no child of this copy inherits it.
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

// Kills the child outright, then reaps it, retrying waitpid only when a signal interrupts it, so
// no zombie is left.
void end_child(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<bool> start_successor(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                             int listener_fd, std::chrono::milliseconds ready_within) {
  int ends[2];
  // Both ends close on exec. Only the write end is made inheritable, and only in the child,
  // through the file actions below.
  if (::pipe2(ends, O_CLOEXEC) != 0) return errno_error("pipe");
  UniqueFd ready_read(ends[0]);
  UniqueFd ready_write(ends[1]);

  std::vector<std::string> env_text;
  // Hand-off variables this copy inherited itself are dropped, so the child sees each name once
  // and with this copy's descriptors.
  for (char** entry = environ; *entry; ++entry)
    if (!names_variable(*entry, kListenerFdVariable) && !names_variable(*entry, kReadyFdVariable))
      env_text.emplace_back(*entry);
  env_text.push_back(std::string(kReadyFdVariable) + "=" + std::to_string(ready_write.get()));
  if (listener_fd >= 0) env_text.push_back(std::string(kListenerFdVariable) + "=" + std::to_string(listener_fd));
  // argv[0] is the executable's path, followed by the arguments unchanged.
  std::vector<std::string> argv_text{executable.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv, envp;
  // These pointers point into argv_text and env_text, which must not change until posix_spawn has
  // returned.
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  for (auto& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);

  // A descriptor duplicated onto itself is inherited (its close-on-exec flag is cleared in the
  // child only).
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready_write.get(), ready_write.get());
  if (listener_fd >= 0) posix_spawn_file_actions_adddup2(&actions, listener_fd, listener_fd);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return errno_error("start " + executable.string(), spawned);
  // Closing this copy's write end lets the read below see end of file once the child exits without
  // writing. Otherwise only the deadline would end the wait.
  ready_write.reset();

  std::string said;
  // The deadline is fixed once. Each pass polls only for the time left, so retries after EINTR
  // never stretch the total wait.
  const auto deadline = std::chrono::steady_clock::now() + ready_within;
  while (said.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{ready_read.get(), POLLIN, 0};
    // With no time left, polled is 0 and the child is treated as too late.
    const int polled = left.count() > 0 ? ::poll(&watch, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      end_child(pid);
      return make_error("the new version did not start in time");
    }
    char buffer[64];
    const ssize_t got = ::read(ready_read.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // End of file means the child closed its end or exited; the line check below decides what that
    // means.
    if (got <= 0) break;
    said.append(buffer, static_cast<std::size_t>(got));
  }
  // Only the first line, newline included, is compared. Without any newline, find gives npos, npos
  // + 1 wraps to 0, and the empty prefix never equals kReadyLine.
  if (said.substr(0, said.find('\n') + 1) != kReadyLine) {
    int status = 0;
    ::kill(pid, SIGKILL);
    // The exit status is kept for the message. A child ended by the SIGKILL above is not
    // WIFEXITED, so no status is added then.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return make_error(
        "the new version stopped before its window opened" +
        (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")" : std::string()));
  }
  return true;
}

HandedDown take_handed_down() {
  // Both variables are read before they are unset. A missing or closed ready descriptor becomes an
  // empty UniqueFd holding -1.
  HandedDown handed{open_fd_from(kListenerFdVariable), UniqueFd(open_fd_from(kReadyFdVariable).value_or(-1))};
  ::unsetenv(kListenerFdVariable);
  ::unsetenv(kReadyFdVariable);
  return handed;
}

void report_ready(UniqueFd& ready) {
  // A copy that was not started by a previous one has no pipe and reports nothing.
  if (!ready) return;
  // The previous copy may have gone already: its pipe's EPIPE must not end this one.
  (void)write_to_pipe(ready.get(), kReadyLine);
  // Closes the write end after the line is written.
  ready.reset();
}

}  // namespace ardeno::update
