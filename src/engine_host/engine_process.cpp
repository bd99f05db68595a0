// Starting, restarting and ending ardeno-speech from the host.
#include "engine_host/engine_process.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <utility>

#include "app/install_layout.h"
#include "app/posix/piped_child.h"
#include "engine_host/missing_package.h"
#include "glib/glib_util.h"

namespace ardeno::engine_host {

namespace {

// A dead engine is started again once by itself; after that only a key request starts it.
constexpr int kAutomaticRestarts = 1;

}  // namespace

// Requests reach restart only through this callback, which posts it to the main loop. The weak
// pointer expires once this handle is destroyed, so a start posted just before the destructor does
// nothing.
EngineProcess::EngineProcess(EngineOptions options) : options_(std::move(options)) {
  std::weak_ptr<bool> alive = alive_;
  gate_->set_restart([this, alive] {
    glib::post_to_main([this, alive] {
      if (alive.lock()) restart();
    });
  });
}

// launch is followed by wait_ready. On a failed wait the handle is destroyed when this returns,
// which fails the gate and ends the child.
Result<std::unique_ptr<EngineProcess>> EngineProcess::start(EngineOptions options, std::chrono::milliseconds timeout) {
  auto launched = launch(std::move(options));
  if (!launched) return launched;
  auto ready = launched.value()->wait_ready(timeout);
  if (!ready) return ready.error();
  return launched;
}

Result<std::unique_ptr<EngineProcess>> EngineProcess::launch(EngineOptions options) {
  std::unique_ptr<EngineProcess> process(new EngineProcess(std::move(options)));
  // The first start asks for port 0. The greeting names the port the engine got, which wait_ready
  // stores in ready_, and every later start asks for that port.
  auto greeting = process->spawn(0);
  if (!greeting) return greeting.error();
  process->greeting_ = std::move(greeting).value();
  return process;
}

Result<bool> EngineProcess::wait_ready(std::chrono::milliseconds timeout) {
  if (!greeting_) return make_error("the speech engine was not launched");
  // The pipe moves out of greeting_ into a local that closes it on return, so a second call finds
  // greeting_ empty and is refused.
  const UniqueFd greeting(greeting_.release());
  auto ready = read_greeting(greeting, timeout);
  if (!ready) {
    gate_->failed("The speech engine on this computer did not start.");
    return ready.error();
  }
  ready_ = std::move(ready).value();
  // Tells on_child_exit that a later death is of a running engine, which it may start again by
  // itself.
  reported_ready_ = true;
  gate_->ready(secret_);
  return true;
}

Result<UniqueFd> EngineProcess::spawn(int port) {
  // The file is opened only on the first start; later starts reuse this descriptor, even after an
  // earlier spawn failed.
  if (!build_) {
    build_.reset(::open(options_.executable.c_str(), O_RDONLY | O_CLOEXEC));
    if (!build_) return make_error("cannot start " + options_.executable + ": " + std::strerror(errno), errno);
  }
  std::vector<std::string> argv = {options_.executable, "--port=" + std::to_string(port)};
  if (!options_.page_origin.empty()) argv.push_back("--page-origin=" + options_.page_origin);
  // Run through the open file, which the child keeps under the same number.
  auto child = spawn_piped_from(build_.get(), argv);
  if (!child) {
    const int code = child.error().code;
    return make_error("cannot start " + options_.executable + ": " + std::strerror(code), code);
  }
  auto& [process, to_child, from_child] = child.value();
  // The secret travels on the pipe only: never on the command line or in the environment.
  auto secret = speech::new_secret();
  const std::string line = secret + "\n";
  // An engine that has already ended (a library the loader did not find) closed its end: its
  // exit, not this write, says why.
  if (!write_to_pipe(to_child.get(), line)) {
    const int error = errno;
    if (error != EPIPE)
      return make_error(std::string("cannot hand the secret to the speech engine: ") + std::strerror(error), error);
  }
  // The watch reaps the child and calls on_child_exit. Its id is kept so that the destructor can
  // remove it before ending the process.
  child_watch_ = g_child_watch_add(process.pid(), &EngineProcess::on_child_exit, this);
  process_ = std::move(process);
  stdin_ = std::move(to_child);
  secret_ = std::move(secret);
  // The new process has not greeted yet, so a death before its greeting counts as a failed start.
  reported_ready_ = false;
  return std::move(from_child);
}

void EngineProcess::restart() {
  if (process_) return;  // one start at a time; its outcome settles the gate
  // Requests that arrive now wait for the outcome instead of being signed with the old secret,
  // which starting() clears.
  gate_->starting();
  // Same port, so the page's addresses stay right.
  auto greeting = spawn(ready_.port);
  if (!greeting) {
    std::cerr << "Ardeno: " << greeting.error().text << "\n";
    gate_->failed("The speech engine on this computer could not start again.");
    return;
  }
  watch_greeting(std::move(greeting).value());
}

void EngineProcess::watch_greeting(UniqueFd greeting) {
  greeting_ = std::move(greeting);
  greeting_text_.clear();
  // On a restart the greeting is read on the main loop without blocking; chunks collect in
  // greeting_text_ until a newline arrives.
  greeting_watch_ = g_unix_fd_add(
      greeting_.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        auto* self = static_cast<EngineProcess*>(data);
        char buffer[256];
        const auto got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
          // Closed without a greeting: the child's exit says why.
          self->greeting_watch_ = 0;
          self->stop_greeting_watch();
          return G_SOURCE_REMOVE;
        }
        self->greeting_text_.append(buffer, static_cast<std::size_t>(got));
        const auto end = self->greeting_text_.find('\n');
        if (end == std::string::npos) return G_SOURCE_CONTINUE;
        self->greeting_watch_ = 0;
        const auto line = self->greeting_text_.substr(0, end);
        self->stop_greeting_watch();
        self->on_greeting_line(line);
        return G_SOURCE_REMOVE;
      },
      this);
  // If no newline arrives within restart_ready_timeout, the child is killed. on_child_exit then
  // sees reported_ready_ still false and fails the gate.
  greeting_timer_ = g_timeout_add(
      static_cast<guint>(options_.restart_ready_timeout.count()),
      [](gpointer data) -> gboolean {
        auto* self = static_cast<EngineProcess*>(data);
        self->greeting_timer_ = 0;
        self->stop_greeting_watch();
        // Ended here; its exit then fails the gate.
        if (self->process_) ::kill(self->process_.pid(), SIGKILL);
        return G_SOURCE_REMOVE;
      },
      this);
}

void EngineProcess::stop_greeting_watch() {
  if (greeting_watch_) g_source_remove(std::exchange(greeting_watch_, 0));
  if (greeting_timer_) g_source_remove(std::exchange(greeting_timer_, 0));
  greeting_.reset();
}

void EngineProcess::on_greeting_line(const std::string& line) {
  const auto ready = speech::parse_ready_line(line);
  // The engine must report the very port it was given. One that reports any other port is killed,
  // and because reported_ready_ is still false, its exit fails the gate.
  if (!ready || ready.value().port != ready_.port) {
    // Not where the page's addresses point: of no use, and not to be trusted.
    std::cerr << "Ardeno: the speech engine answered \"" << line << "\"\n";
    if (process_) ::kill(process_.pid(), SIGKILL);
    return;
  }
  reported_ready_ = true;
  gate_->ready(secret_);
}

std::string EngineProcess::port_taken_text() const {
  return "Another program is using 127.0.0.1:" + std::to_string(ready_.port) +
         ", the address of the speech engine on this computer, so captions cannot continue here.";
}

void EngineProcess::on_child_exit(GPid pid, gint status, gpointer data) {
  auto* self = static_cast<EngineProcess*>(data);
  // The child is reaped here, so process_ only drops its pid. The dead process's pipe, greeting
  // watch and secret all go before any new start.
  g_spawn_close_pid(pid);
  self->child_watch_ = 0;
  self->process_.release();  // reaped by the watch
  self->stdin_.reset();
  self->stop_greeting_watch();
  self->secret_.clear();
  const bool was_running = std::exchange(self->reported_ready_, false);
  if (!was_running) {
    // A start that never got ready: say why, and wait for a key request to try again.
    const bool taken = WIFEXITED(status) && WEXITSTATUS(status) == speech::kExitPortTaken;
    std::cerr << "Ardeno: the speech engine could not start (status " << status << ")\n";
    self->gate_->failed(taken ? self->port_taken_text() : "The speech engine on this computer stopped.");
    return;
  }
  // restarts_ is never reset. With kAutomaticRestarts at 1, the first death of a ready engine
  // starts it again (restarts_ goes from 0 to 1), and every later death fails the gate until a key
  // request calls restart.
  if (self->restarts_ >= kAutomaticRestarts) {
    std::cerr << "Ardeno: the speech engine stopped (status " << status << ")\n";
    self->gate_->failed("The speech engine on this computer stopped.");
    return;
  }
  ++self->restarts_;
  std::cerr << "Ardeno: the speech engine stopped (status " << status << "); starting it again\n";
  self->restart();
}

Result<EngineReady> EngineProcess::read_greeting(const UniqueFd& greeting_fd, std::chrono::milliseconds timeout) {
  std::string greeting;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Each poll waits only for what is left of the one deadline, so several short reads cannot
  // stretch the wait past timeout.
  while (greeting.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{greeting_fd.get(), POLLIN, 0};
    // Stops on the deadline, a poll failure or end of file; if no newline has arrived by then, the
    // missing-library check below runs.
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const auto got = read(greeting_fd.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    greeting.append(buffer, static_cast<std::size_t>(got));
  }
  if (greeting.find('\n') == std::string::npos) {
    // A library the loader did not find ends the engine before it can say anything.
    if (const auto library = missing_library(options_.executable)) {
      // The listing maps library paths to packages. An unreadable file gives empty text, and
      // package_of_library then guesses from the library's name.
      std::ifstream listed(engine_libraries_path(options_.executable));
      const std::string text((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
      missing_package_ = package_of_library(*library, text);
      return make_error("the speech engine needs the package " + *missing_package_);
    }
    return make_error("the speech engine did not report ready");
  }
  const auto line = greeting.substr(0, greeting.find('\n'));
  // The engine may report a package it lacks as its first line instead of a ready line.
  if (line.starts_with(speech::kMissingPackagePrefix)) {
    missing_package_ = line.substr(speech::kMissingPackagePrefix.size());
    return make_error("the speech engine needs the package " + *missing_package_);
  }
  return speech::parse_ready_line(line);
}

EngineProcess::~EngineProcess() {
  // No more restarts are posted, and pending and later requests are refused. The child watch is
  // removed before process_.end(), so on_child_exit is not called on a destroyed object. stdin_
  // closes first, since the engine ends when its standard input closes.
  gate_->set_restart(nullptr);
  gate_->failed("The speech engine on this computer has ended.");
  stop_greeting_watch();
  if (child_watch_) g_source_remove(child_watch_);
  stdin_.reset();
  process_.end();
}

}  // namespace ardeno::engine_host
