#pragma once
// The host's handle on ardeno-speech: starts it on a free port with a secret of its own, starts
// it once more on the same port if it dies (the page's addresses name that port), starts it
// again when a key request finds it stopped, and ends it with the program. Each start gets a
// fresh secret, handed over on the engine's standard input; the engine is trusted only once it
// has reported ready on its standard output, and only for the port it was given.
// The engine's file is held open from the first start, and every start runs that file: an engine
// started again after a crash is this program's build even when an update or the package manager
// has replaced the file.

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/posix/child_process.h"
#include "app/result.h"
#include "app/unique_fd.h"
#include "engine_host/engine_gate.h"
#include "speech/engine_link.h"

namespace ardeno::engine_host {

using speech::EngineReady;

struct EngineOptions {
  std::string executable;
  std::string page_origin;  // the only Origin the engine accepts (the program's pages)
  // How long a start that is already under way may take to report ready.
  std::chrono::milliseconds restart_ready_timeout{20000};
};

class EngineProcess {
 public:
  // Blocks until the engine reports ready (at most `timeout`). Its watch runs on the default
  // GLib main context.
  static Result<std::unique_ptr<EngineProcess>> start(EngineOptions options, std::chrono::milliseconds timeout);
  // Starts the engine without waiting, so that it gets ready while the caller does other work;
  // `wait_ready` then collects its greeting.
  static Result<std::unique_ptr<EngineProcess>> launch(EngineOptions options);
  // Blocks until the engine reports ready (at most `timeout`); call once, after `launch`.
  Result<bool> wait_ready(std::chrono::milliseconds timeout);
  ~EngineProcess();
  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  const EngineReady& ready() const { return ready_; }
  // What the page's key requests go through; it outlives this handle (then it refuses).
  std::shared_ptr<EngineGate> gate() const { return gate_; }
  pid_t pid() const { return process_.pid(); }
  // After a failed `wait_ready`: the Debian package the engine lacks, when that is why.
  const std::optional<std::string>& missing_package() const { return missing_package_; }

 private:
  explicit EngineProcess(EngineOptions options);
  // Starts the process with a fresh secret; answers the read end of its standard output.
  Result<UniqueFd> spawn(int port);
  void restart();
  void watch_greeting(UniqueFd greeting);
  void stop_greeting_watch();
  void on_greeting_line(const std::string& line);
  // Reads "ready …" from `greeting` within `timeout`; "missing {package}" fills `missing_package_`.
  Result<EngineReady> read_greeting(const UniqueFd& greeting, std::chrono::milliseconds timeout);
  static void on_child_exit(GPid pid, gint status, gpointer self);
  std::string port_taken_text() const;

  EngineOptions options_;
  std::shared_ptr<EngineGate> gate_ = std::make_shared<EngineGate>();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for tasks posted to the loop
  UniqueFd build_;                                              // the engine's file as it was at the first start
  EngineReady ready_;
  // The watch reaps the process; it is removed before the owner ends the process.
  ChildProcess process_;
  std::string secret_;  // of the running process
  bool reported_ready_ = false;
  UniqueFd stdin_;     // the engine ends when its standard input closes
  UniqueFd greeting_;  // until the greeting has been read
  std::string greeting_text_;
  unsigned child_watch_ = 0;
  unsigned greeting_watch_ = 0;
  unsigned greeting_timer_ = 0;
  int restarts_ = 0;
  std::optional<std::string> missing_package_;
};

}  // namespace ardeno::engine_host
