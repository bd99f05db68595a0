// A private PulseAudio daemon for the integration tests.
#include "pulse_daemon.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ardeno::audio::testing {

namespace {

// The search resumes just past the inserted text, so a `to` that contains `from` is never
// rescanned. For example, "{dir}/x.fifo" with "/tmp/ardeno-pulse-ab12cd" becomes
// "/tmp/ardeno-pulse-ab12cd/x.fifo".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Reads the command's whole standard output before closing the pipe. A popen failure, or any
// non-zero status from pclose (a non-zero exit or a killing signal), throws the collected output
// away and yields nullopt.
std::optional<std::string> run_shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  std::array<char, 4096> chunk{};
  while (std::size_t n = fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
  const int status = pclose(pipe);
  if (status != 0) return std::nullopt;
  return output;
}

// If mkdtemp fails, dir_ stays empty and pid_ stays -1, so running() reports false and the
// destructor has nothing to remove.
PulseDaemon::PulseDaemon(const std::vector<std::string>& modules) {
  // mkdtemp overwrites the six X's in place, which is why the pattern is kept in a mutable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "ardeno-pulse-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return;
  dir_ = pattern;
  std::filesystem::create_directories(dir_ + "/runtime");
  std::filesystem::create_directories(dir_ + "/home");
  std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);

  {
    std::ofstream script(dir_ + "/daemon.pa");
    // The socket path here must match PULSE_SERVER below. Each caller line follows with every
    // "{dir}" expanded.
    script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_ << "/native\n";
    for (const auto& line : modules) script << replace_all(line, "{dir}", dir_) << "\n";
  }

  // Every client of this process (libpulse and pactl alike) talks to this daemon only.
  setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
  // These setenv calls change `environ`, so the copy made below passes them on to the daemon too.
  setenv("PULSE_RUNTIME_PATH", (dir_ + "/runtime").c_str(), 1);

  // Everything the child needs is built before fork(): after it, only exec-safe calls.
  // Root may run a per-user daemon (it only warns); a private HOME and runtime directory
  // keep it away from any real session's files.
  const std::vector<std::pair<std::string, std::string>> private_paths{{"HOME", dir_ + "/home"},
                                                                       {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
                                                                       {"XDG_CONFIG_HOME", dir_ + "/home"},
                                                                       {"PULSE_STATE_PATH", dir_ + "/state"}};
  // The child's environment is this process's environment, minus any HOME, XDG_RUNTIME_DIR,
  // XDG_CONFIG_HOME or PULSE_STATE_PATH entry, with the private values appended. Matching on
  // "NAME=" keeps a variable such as HOMEDIR. It is built once, and every start() reuses it.
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    bool replaced = false;
    for (const auto& path : private_paths) replaced |= variable.starts_with(path.first + "=");
    if (!replaced) environment_.emplace_back(variable);
  }
  for (const auto& [name, value] : private_paths) environment_.push_back(name + "=" + value);
  // The result is not checked here; running() reports it.
  start();
}

bool PulseDaemon::start() {
  // A child that is already forked counts as started. After a start that timed out, this returns
  // false without launching again.
  if (pid_ > 0) return ready_;
  ready_ = false;
  const std::string script = dir_ + "/daemon.pa";
  std::vector<std::string> arguments{"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--system=no",
                                     "--exit-idle-time=-1",
                                     "--disable-shm=yes",
                                     "--use-pid-file=no",
                                     "--realtime=no",
                                     "--high-priority=no",
                                     "--no-cpu-limit=yes",
                                     "--log-target=stderr",
                                     "--log-level=notice",
                                     "-F",
                                     script};
  // The char pointers point into `strings`, so both vectors must stay unchanged until execvpe.
  auto pointers = [](std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (auto& s : strings) list.push_back(s.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment_);
  const std::string log_path = dir_ + "/daemon.log";

  pid_ = fork();
  if (pid_ == 0) {
    // The log is opened with O_APPEND, so output from each restart accumulates in one daemon.log.
    setsid();
    const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    execvpe("pulseaudio", argv.data(), envp.data());
    // Reached only if exec failed. The parent sees the exit in its waitpid poll.
    _exit(127);
  }
  if (pid_ < 0) return false;

  // Polls every 100 ms for up to 20 s. An exited child is reaped and reported as a failure, and a
  // successful `pactl info` marks the daemon ready. On timeout, pid_ stays set with ready_ false,
  // leaving the child for stop() or the destructor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (pactl("info")) {
      ready_ = true;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void PulseDaemon::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  ready_ = false;
  // A pipe source refuses to start over a FIFO that its killed predecessor left behind.
  std::error_code ignored;
  // Only the top level of dir_ is scanned, and errors are ignored, so a missing directory is
  // harmless.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ignored)) {
    if (entry.path().extension() == ".fifo") std::filesystem::remove(entry.path(), ignored);
  }
}

// Asks politely with SIGTERM, checking every 20 ms for up to 10 s, before forcing SIGKILL. The
// whole directory, log included, is then deleted.
PulseDaemon::~PulseDaemon() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < deadline) {
      gone = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!gone) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// Returns an empty string when the log does not exist.
std::string PulseDaemon::log() const {
  std::ifstream file(dir_ + "/daemon.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::optional<std::string> PulseDaemon::pactl(const std::string& arguments) const {
  // Stderr is discarded, so a failure shows only as nullopt. The arguments reach the shell
  // unquoted.
  return run_shell("pactl " + arguments + " 2>/dev/null");
}

std::string PulseDaemon::module_of_source(const std::string& source) const {
  // In `pactl list sources`, "Owner Module: N" follows the source's "Name:" line.
  auto listing = pactl("list sources");
  if (!listing) return {};
  // The trailing newline makes the name match exactly: "Name: mic\n" does not match a source
  // called "mic2".
  const auto at = listing->find("Name: " + source + "\n");
  if (at == std::string::npos) return {};
  const auto owner = listing->find("Owner Module: ", at);
  if (owner == std::string::npos) return {};
  const auto start = owner + std::string("Owner Module: ").size();
  // Takes the text up to the end of the line, so "Owner Module: 12\n" gives "12". Every failure
  // above yields an empty string.
  return listing->substr(start, listing->find('\n', start) - start);
}

}  // namespace ardeno::audio::testing
