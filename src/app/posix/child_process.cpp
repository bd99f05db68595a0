// Ending and reaping child processes.
#include "app/posix/child_process.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <utility>

namespace ardeno {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)), reach_(other.reach_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = std::exchange(other.pid_, -1);
    reach_ = other.reach_;
  }
  return *this;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_ || (got < 0 && errno != EINTR)) {
      // Gone, or reaped elsewhere (ECHILD): either way nothing is left to wait for.
      const bool reaped_here = got == pid_;
      pid_ = -1;
      return reaped_here ? status : 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::end(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  const bool group = reach_ == Reach::group;
  // Ended once the child is reaped and, for a group, no member is left (a shell's children
  // may ignore the request while the shell itself is long gone).
  const auto ended = [&] {
    if (pid_ > 0) wait_for(std::chrono::milliseconds(0));
    return pid_ <= 0 && (!group || (::kill(-pid, 0) != 0 && errno == ESRCH));
  };
  ::kill(group ? -pid : pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!ended()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(group ? -pid : pid, SIGKILL);
      while (pid_ > 0 && !wait_for(std::chrono::seconds(1))) {
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

pid_t ChildProcess::release() { return std::exchange(pid_, -1); }

}  // namespace ardeno
