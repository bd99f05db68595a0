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

void ChildProcess::signal(int number) const {
  if (pid_ > 0) ::kill(reach_ == Reach::group ? -pid_ : pid_, number);
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_ || (got < 0 && errno != EINTR)) {
      // Gone, or reaped elsewhere (ECHILD): either way nothing is left to wait for.
      pid_ = -1;
      return got == pid_ ? status : 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::end(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  signal(SIGTERM);
  if (wait_for(grace)) return;
  signal(SIGKILL);
  while (pid_ > 0 && !wait_for(std::chrono::seconds(1))) {
  }
}

pid_t ChildProcess::release() { return std::exchange(pid_, -1); }

}  // namespace ardeno
