#pragma once
// Owner of a started child process: when the owner ends, the child is asked to stop (SIGTERM),
// killed if it has not ended after a short grace period, and reaped.

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace ardeno {

class ChildProcess {
 public:
  // Whom a signal reaches: the child alone, or its whole process group (a shell pipeline).
  enum class Reach { process, group };
  static constexpr std::chrono::milliseconds kEndGrace{500};

  ChildProcess() = default;
  ChildProcess(pid_t pid, Reach reach) : pid_(pid), reach_(reach) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { end(); }

  pid_t pid() const { return pid_; }
  explicit operator bool() const { return pid_ > 0; }

  // Waits at most `timeout` for the child to end by itself; its wait status once it has (it is
  // then reaped and the owner forgets it).
  std::optional<int> wait_for(std::chrono::milliseconds timeout);
  // Asks the child (or its whole group) to end, kills what is still there after `grace`, and
  // reaps the child. Blocks for at most about `grace`.
  void end(std::chrono::milliseconds grace = kEndGrace);
  // Another reaper (a GLib child watch) has the process now; the owner forgets it.
  pid_t release();

 private:
  pid_t pid_ = -1;
  Reach reach_ = Reach::process;
};

}  // namespace ardeno
