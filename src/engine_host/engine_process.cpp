// Starting, restarting and ending ardeno-speech from the host.
#include "engine_host/engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <iostream>
#include <utility>

#include "app/install_layout.h"
#include "app/posix/piped_child.h"
#include "engine_host/missing_package.h"

namespace ardeno::engine_host {

EngineProcess::EngineProcess(std::string executable, std::string secret)
    : executable_(std::move(executable)), secret_(std::move(secret)) {}

Result<std::unique_ptr<EngineProcess>> EngineProcess::start(std::string executable, std::string secret,
                                                            std::chrono::milliseconds timeout) {
  auto launched = launch(std::move(executable), std::move(secret));
  if (!launched) return launched;
  auto ready = launched.value()->wait_ready(timeout);
  if (!ready) return ready.error();
  return launched;
}

Result<std::unique_ptr<EngineProcess>> EngineProcess::launch(std::string executable, std::string secret) {
  std::unique_ptr<EngineProcess> process(new EngineProcess(std::move(executable), std::move(secret)));
  auto greeting = process->spawn(0);
  if (!greeting) return greeting.error();
  process->greeting_ = std::move(greeting).value();
  return process;
}

Result<bool> EngineProcess::wait_ready(std::chrono::milliseconds timeout) {
  if (!greeting_) return make_error("the speech engine was not launched");
  const UniqueFd greeting(greeting_.release());
  auto ready = read_greeting(greeting, timeout);
  if (!ready) return ready.error();
  ready_ = std::move(ready).value();
  return true;
}

Result<UniqueFd> EngineProcess::spawn(int port) {
  if (!build_) {
    build_.reset(::open(executable_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!build_) return make_error("cannot start " + executable_ + ": " + std::strerror(errno), errno);
  }
  const std::string port_arg = "--port=" + std::to_string(port);
  // Run through the open file, which the child keeps under the same number.
  auto child = spawn_piped_from(build_.get(), {executable_, port_arg});
  if (!child) {
    const int code = child.error().code;
    return make_error("cannot start " + executable_ + ": " + std::strerror(code), code);
  }
  auto& [process, to_child, from_child] = child.value();
  // The secret travels on the pipe only: never on the command line or in the environment.
  const std::string line = secret_ + "\n";
  if (write(to_child.get(), line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return make_error("cannot hand the secret to the speech engine");
  watch_ = g_child_watch_add(process.pid(), &EngineProcess::on_child_exit, this);
  process_ = std::move(process);
  stdin_ = std::move(to_child);
  return std::move(from_child);
}

Result<EngineReady> EngineProcess::read_greeting(const UniqueFd& greeting_fd, std::chrono::milliseconds timeout) {
  std::string greeting;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (greeting.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watch{greeting_fd.get(), POLLIN, 0};
    if (left.count() <= 0 || poll(&watch, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[256];
    const auto got = read(greeting_fd.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    greeting.append(buffer, static_cast<std::size_t>(got));
  }
  if (greeting.find('\n') == std::string::npos) {
    // A library the loader did not find ends the engine before it can say anything.
    if (const auto library = missing_library(executable_)) {
      std::ifstream listed(engine_libraries_path(executable_));
      const std::string text((std::istreambuf_iterator<char>(listed)), std::istreambuf_iterator<char>());
      missing_package_ = package_of_library(*library, text);
      return make_error("the speech engine needs the package " + *missing_package_);
    }
    return make_error("the speech engine did not report ready");
  }
  const auto line = greeting.substr(0, greeting.find('\n'));
  if (line.starts_with(speech::kMissingPackagePrefix)) {
    missing_package_ = line.substr(speech::kMissingPackagePrefix.size());
    return make_error("the speech engine needs the package " + *missing_package_);
  }
  return speech::parse_ready_line(line);
}

void EngineProcess::on_child_exit(GPid pid, gint status, gpointer self) {
  auto* process = static_cast<EngineProcess*>(self);
  g_spawn_close_pid(pid);
  process->watch_ = 0;
  process->process_.release();  // reaped by the watch
  process->stdin_.reset();
  if (process->restarts_ >= 1) {
    std::cerr << "Ardeno: the speech engine stopped (status " << status << ")\n";
    return;
  }
  ++process->restarts_;
  std::cerr << "Ardeno: the speech engine stopped (status " << status << "); starting it again\n";
  // Same port, so the page's addresses stay right; the caption engine reconnects by itself.
  auto again = process->spawn(process->ready_.port);
  if (!again) std::cerr << "Ardeno: " << again.error().text << "\n";
}

EngineProcess::~EngineProcess() {
  if (watch_) g_source_remove(watch_);
  stdin_.reset();
  process_.end();
}

}  // namespace ardeno::engine_host
