// Starting, restarting and ending ardeno-speech from the host.
#include "speech/engine_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <utility>

#include "speech/piped_child.h"

namespace ardeno::speech {

// Expects "ready", a port of 1–65535 written wholly in digits, and a comma list or "-". Words
// after the third are ignored.
Result<EngineReady> parse_ready_line(const std::string& line) {
  std::istringstream words(line);
  std::string word, port_text, targets_text;
  if (!(words >> word >> port_text >> targets_text) || word != "ready")
    return make_error("unexpected engine greeting: " + line);
  EngineReady ready;
  try {
    std::size_t used = 0;
    ready.port = std::stoi(port_text, &used);
    if (used != port_text.size() || ready.port <= 0 || ready.port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return make_error("unexpected engine port: " + port_text);
  }
  if (targets_text != "-") {
    std::stringstream list(targets_text);
    for (std::string target; std::getline(list, target, ',');)
      if (!target.empty()) ready.targets.push_back(target);
  }
  return ready;
}

EngineProcess::EngineProcess(std::string executable, std::string secret)
    : executable_(std::move(executable)), secret_(std::move(secret)) {}

// Blocks on the greeting for up to `timeout`. On failure the error return drops `launched`, whose
// destructor terminates and reaps the child.
Result<std::unique_ptr<EngineProcess>> EngineProcess::start(std::string executable, std::string secret,
                                                            std::chrono::milliseconds timeout) {
  auto launched = launch(std::move(executable), std::move(secret));
  if (!launched) return launched;
  auto ready = launched.value()->wait_ready(timeout);
  if (!ready) return ready.error();
  return launched;
}

// Spawns with --port=0 and keeps the greeting pipe for wait_ready. The port in use is the one read
// from the greeting into ready_, which a restart reuses.
Result<std::unique_ptr<EngineProcess>> EngineProcess::launch(std::string executable, std::string secret) {
  std::unique_ptr<EngineProcess> process(new EngineProcess(std::move(executable), std::move(secret)));
  auto greeting = process->spawn(0);
  if (!greeting) return greeting.error();
  process->greeting_fd_ = greeting.value();
  return process;
}

// Usable once: the descriptor is swapped for -1 before reading, so a second call reports that the
// engine was not launched. read_greeting closes the descriptor whatever the outcome.
Result<bool> EngineProcess::wait_ready(std::chrono::milliseconds timeout) {
  if (greeting_fd_ < 0) return make_error("the speech engine was not launched");
  auto ready = read_greeting(std::exchange(greeting_fd_, -1), timeout);
  if (!ready) return ready.error();
  ready_ = std::move(ready).value();
  return true;
}

// Returns the read end of the child's output for the greeting. The write end of the child's input
// stays in stdin_fd_, because closing it ends the engine.
Result<int> EngineProcess::spawn(int port) {
  const std::string port_arg = "--port=" + std::to_string(port);
  auto child = spawn_piped({executable_, port_arg});
  if (!child) {
    const int code = child.error().code;
    return make_error("cannot start " + executable_ + ": " + std::strerror(code), code);
  }
  const auto [pid, to_child, from_child] = child.value();
  // The secret travels on the pipe only: never on the command line or in the environment.
  const std::string line = secret_ + "\n";
  // A short or failed write leaves the engine without its secret. Both pipes are closed and the
  // child is terminated and reaped, and pid_ is left unset.
  if (write(to_child, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    close(to_child);
    close(from_child);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return make_error("cannot hand the secret to the speech engine");
  }
  pid_ = pid;
  stdin_fd_ = to_child;
  // GLib calls on_child_exit from the main loop when the child ends. `this` must outlive the
  // watch, which the destructor removes.
  watch_ = g_child_watch_add(pid, &EngineProcess::on_child_exit, this);
  return from_child;
}

// Reads in chunks until a newline arrives, the deadline passes, poll fails or times out, or the
// pipe ends. Each poll waits only for the time left: with a 5000 ms timeout and 3200 ms gone, it
// waits 1800 ms. Only the first line is parsed.
Result<EngineReady> EngineProcess::read_greeting(int greeting_fd, std::chrono::milliseconds timeout) {
  std::string greeting;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (greeting.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{greeting_fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const auto got = read(greeting_fd, buffer, sizeof buffer);
    if (got <= 0) break;
    greeting.append(buffer, static_cast<std::size_t>(got));
  }
  close(greeting_fd);
  if (greeting.find('\n') == std::string::npos) return make_error("the speech engine did not report ready");
  return parse_ready_line(greeting.substr(0, greeting.find('\n')));
}

// pid_ and the input pipe are cleared first, so the destructor neither signals a pid already
// reaped nor closes the descriptor twice. restarts_ allows one restart; any later exit is only
// logged.
void EngineProcess::on_child_exit(GPid pid, gint status, gpointer self) {
  auto* process = static_cast<EngineProcess*>(self);
  g_spawn_close_pid(pid);
  process->watch_ = 0;
  process->pid_ = -1;
  if (process->stdin_fd_ >= 0) close(process->stdin_fd_);
  process->stdin_fd_ = -1;
  if (process->restarts_ >= 1) {
    std::cerr << "Ardeno: the speech engine stopped (status " << status << ")\n";
    return;
  }
  ++process->restarts_;
  std::cerr << "Ardeno: the speech engine stopped (status " << status << "); starting it again\n";
  // Same port, so the page's addresses stay right; the caption engine reconnects by itself.
  auto again = process->spawn(process->ready_.port);
  if (again)
    close(again.value());
  else
    std::cerr << "Ardeno: " << again.error().text << "\n";
}

// The watch is removed first so on_child_exit cannot run on a dying object. Then the input is
// closed so the engine can end by itself, and finally SIGTERM is sent and the child reaped.
EngineProcess::~EngineProcess() {
  if (watch_) g_source_remove(watch_);
  if (greeting_fd_ >= 0) close(greeting_fd_);
  if (stdin_fd_ >= 0) close(stdin_fd_);  // the engine ends when its standard input closes
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace ardeno::speech
