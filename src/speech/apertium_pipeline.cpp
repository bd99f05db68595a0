// Apertium pipelines in null-flush mode.
#include "speech/apertium_pipeline.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace ardeno::speech {

namespace {

std::string read_command(const std::string& mode_file) {
  // apertium-wblank-mode rewrites the pair's pipeline with every program in null-flush mode.
  std::array<char, 4096> buffer{};
  const std::string command = "apertium-wblank-mode -z '" + mode_file + "'";
  if (mode_file.find('\'') != std::string::npos) return {};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string text;
  for (std::size_t got; (got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) text.append(buffer.data(), got);
  pclose(pipe);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_until(int fd, short events, Clock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watch{fd, events, 0};
    const int ready = poll(&watch, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

enum class Io { done, failed, timed_out };

Io write_all(int fd, const std::string& data, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < data.size()) {
    if (!wait_until(fd, POLLOUT, deadline)) return Io::timed_out;
    const auto wrote = write(fd, data.data() + done, data.size() - done);
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (wrote <= 0) return Io::failed;
    done += static_cast<std::size_t>(wrote);
  }
  return Io::done;
}

// The Apertium tools abort under a locale the system lacks (a user's LANG often names one), and
// they need only a UTF-8 character type: the pipe runs under C.UTF-8, which glibc always has.
std::vector<std::string> pipeline_environment() {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("LANG=") || variable.starts_with("LANGUAGE=") || variable.starts_with("LC_")) continue;
    variables.emplace_back(variable);
  }
  variables.emplace_back("LC_ALL=C.UTF-8");
  return variables;
}

}  // namespace

std::string apertium_escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (std::strchr("[]^$/\\@<>{}*#+~", c) && c != '\0') escaped += '\\';
    if (c == '\0') continue;
    escaped += c;
  }
  return escaped;
}

std::string apertium_unescape(const std::string& text) {
  std::string plain;
  int superblank_depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      if (superblank_depth == 0) plain += text[i + 1];
      ++i;
      continue;
    }
    if (c == '[') {
      ++superblank_depth;
      continue;
    }
    if (c == ']' && superblank_depth > 0) {
      --superblank_depth;
      continue;
    }
    if (c == '\0') continue;
    if (superblank_depth == 0) plain += c;
  }
  const auto first = plain.find_first_not_of(" \n\t");
  if (first == std::string::npos) return {};
  const auto last = plain.find_last_not_of(" \n\t");
  return plain.substr(first, last - first + 1);
}

Result<ApertiumPipeline> ApertiumPipeline::start(const std::string& mode_file) {
  if (access(mode_file.c_str(), R_OK) != 0) return make_error("no translation pair at " + mode_file);
  std::string command = read_command(mode_file);
  if (command.empty()) return make_error("cannot read the translation pair " + mode_file);
  // $1 is the generator's option (-n: no marks on unknown words); $2 the tagger's extra option.
  replace_all(command, "$1", "-n");
  replace_all(command, "$2", "");
  return start_command(command);
}

Result<ApertiumPipeline> ApertiumPipeline::start_command(const std::string& command) {
  // Its own process group, so that stopping it ends every program of the pipe.
  auto child = spawn_piped({"/bin/sh", "-c", command},
                           {.quiet_stderr = true, .own_group = true, .environment = pipeline_environment()});
  if (!child) return make_error("cannot start the translation pipeline", child.error().code);
  // Never blocked by a pipeline that hangs: every wait has the request's deadline.
  for (const int fd : {child.value().to_child.get(), child.value().from_child.get()})
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return ApertiumPipeline(std::move(child).value());
}

Result<std::string> ApertiumPipeline::translate(const std::string& sentence, std::chrono::milliseconds limit,
                                                const std::atomic<bool>* abandon) {
  if (!child_.to_child) return make_error("translation pipeline is not running");
  const auto deadline = Clock::now() + limit;
  // The trailing blank keeps the last punctuation mark from being swallowed at the flush.
  switch (write_all(child_.to_child.get(), apertium_escape(sentence) + " " + std::string(1, '\0'), deadline)) {
    case Io::done:
      break;
    case Io::failed:
      return make_error("translation pipeline stopped reading");
    case Io::timed_out:
      return make_error("translation pipeline did not answer in time", ETIMEDOUT);
  }
  std::string output;
  std::array<char, 4096> buffer{};
  while (true) {
    // In short waits when someone may give up on the answer.
    const auto until = abandon ? std::min(deadline, Clock::now() + std::chrono::milliseconds(100)) : deadline;
    if (abandon && abandon->load()) return make_error("translation abandoned");
    if (!wait_until(child_.from_child.get(), POLLIN, until)) {
      if (until < deadline) continue;
      return make_error("translation pipeline did not answer in time", ETIMEDOUT);
    }
    const auto got = read(child_.from_child.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return make_error("translation pipeline ended");
    output.append(buffer.data(), static_cast<std::size_t>(got));
    if (const auto end = output.find('\0'); end != std::string::npos) {
      // One flush per sentence; anything after it would belong to no request.
      return apertium_unescape(output.substr(0, end));
    }
  }
}

}  // namespace ardeno::speech
