#pragma once
// The host's handle on ardeno-speech: starts it with a random port and the per-run secret,
// starts it once more if it dies, and ends it with the program. The engine's file is held open
// from the first start, and every start runs that file: an engine started again after a crash
// is this program's build even when an update or the package manager has replaced the file.

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/posix/child_process.h"
#include "app/result.h"
#include "app/unique_fd.h"
#include "speech/engine_link.h"

namespace ardeno::engine_host {

using speech::EngineReady;

class EngineProcess {
 public:
  // Blocks until the engine reports ready (at most `timeout`). Its restart watch runs on the
  // default GLib main context.
  static Result<std::unique_ptr<EngineProcess>> start(std::string executable, std::string secret,
                                                      std::chrono::milliseconds timeout);
  // Starts the engine without waiting, so that it gets ready while the caller does other work;
  // `wait_ready` then collects its greeting.
  static Result<std::unique_ptr<EngineProcess>> launch(std::string executable, std::string secret);
  // Blocks until the engine reports ready (at most `timeout`); call once, after `launch`.
  Result<bool> wait_ready(std::chrono::milliseconds timeout);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  const EngineReady& ready() const { return ready_; }
  // After a failed `wait_ready`: the Debian package the engine lacks, when that is why.
  const std::optional<std::string>& missing_package() const { return missing_package_; }

 private:
  EngineProcess(std::string executable, std::string secret);
  // Starts the process; answers the read end of its standard output, where it greets.
  Result<UniqueFd> spawn(int port);
  // Reads "ready …" from `greeting` within `timeout`; "missing {package}" fills `missing_package_`.
  Result<EngineReady> read_greeting(const UniqueFd& greeting, std::chrono::milliseconds timeout);
  static void on_child_exit(GPid pid, gint status, gpointer self);

  std::string executable_;
  UniqueFd build_;  // the engine's file as it was at the first start
  std::string secret_;
  EngineReady ready_;
  // The watch reaps the process; it is removed before the owner ends the process.
  ChildProcess process_;
  UniqueFd stdin_;     // the engine ends when its standard input closes
  UniqueFd greeting_;  // until `wait_ready` has read it
  unsigned watch_ = 0;
  int restarts_ = 0;
  std::optional<std::string> missing_package_;
};

}  // namespace ardeno::engine_host
