#pragma once
// Starting the new version after an update without ever letting go of the single-instance
// socket: the new copy inherits the listening socket and reports on a pipe once its window is
// up. Until then the old copy keeps the socket too, so when the new one fails no third copy can
// start beside the old one, which goes on running.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "app/unique_fd.h"

namespace ardeno::update {

// The environment through which a copy hands down the socket and the pipe (descriptor numbers).
inline constexpr const char* kListenerFdVariable = "ARDENO_HANDOFF_LISTENER_FD";
inline constexpr const char* kReadyFdVariable = "ARDENO_HANDOFF_READY_FD";
inline constexpr std::string_view kReadyLine = "ready\n";

// Starts `executable` with `arguments` (argv[1..]), handing it `listener_fd` (-1: none), and
// blocks until it reports ready, at most `ready_within`. A copy that ends first or does not
// report in time is killed and reaped, and the failure answered; a copy that reported runs on.
Result<bool> start_successor(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                             int listener_fd, std::chrono::milliseconds ready_within);

// What the previous copy handed down, taken out of this process's environment so that no child
// inherits it. Descriptors that are not open are ignored.
struct HandedDown {
  std::optional<int> listener_fd;
  UniqueFd ready;
};
HandedDown take_handed_down();

// Tells the previous copy that this one is up; it ends then.
void report_ready(UniqueFd& ready);

}  // namespace ardeno::update
