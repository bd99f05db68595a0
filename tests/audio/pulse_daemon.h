#pragma once
// A private PulseAudio daemon for one test: its own runtime directory, socket and devices,
// started from a module script and stopped (and cleaned up) by the destructor. Works as root
// and as a normal user. Points this process's clients at it through PULSE_SERVER.

#include <sys/types.h>
#include <optional>
#include <string>
#include <vector>

namespace ardeno::audio::testing {

class PulseDaemon {
 public:
  // `modules` are lines of a module script; "{dir}" stands for the private directory.
  explicit PulseDaemon(const std::vector<std::string>& modules);
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;
  ~PulseDaemon();

  bool running() const { return ready_; }
  // Ends the daemon as a crash would (SIGKILL), leaving its folder; start() brings the same
  // server back on the same socket, as a restart of the sound server does.
  void stop();
  bool start();
  pid_t pid() const { return pid_; }
  const std::string& dir() const { return dir_; }
  std::string log() const;

  // Runs pactl against this daemon; returns its standard output, or nothing when it failed.
  std::optional<std::string> pactl(const std::string& arguments) const;
  // The index of the module that created `device` (a sink or source name).
  std::string module_of_source(const std::string& source) const;

 private:
  std::vector<std::string> environment_;
  std::string dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Runs a shell command line; its standard output, or nothing when it exited non-zero.
std::optional<std::string> run_shell(const std::string& command);

}  // namespace ardeno::audio::testing
