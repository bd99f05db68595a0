// Replacing the running executable with the verified update and starting it.
#include "update/posix/self_replace.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

// Passed to posix_spawn so the new copy inherits this process's environment.
extern char** environ;

namespace ardeno::update {

namespace fs = std::filesystem;

namespace {

// The default `code` is read at the call, before make_error or strerror can change errno.
Error errno_error(const std::string& what, int code = errno) {
  return make_error(what + ": " + std::strerror(code), code);
}

// Removes the staging folder whatever happens to the steps in between.
struct StagingFolder {
  fs::path path;
  // Runs on every return from replace_and_restart, success included; removal errors are ignored.
  ~StagingFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

Result<bool> write_executable(const fs::path& path, std::string_view bytes) {
  // O_EXCL refuses an existing name; the 0755 mode is cut by the umask, which is why fchmod sets
  // it again later.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (fd < 0) return errno_error("write " + path.string());
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // Interrupted writes are retried, and short writes continue from `written`.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved before close can overwrite it.
      const int code = errno;
      ::close(fd);
      return errno_error("write " + path.string(), code);
    }
    written += static_cast<std::size_t>(n);
  }
  // On disk before the rename makes it the program.
  if (::fsync(fd) != 0 || ::fchmod(fd, 0755) != 0) {
    const int code = errno;
    ::close(fd);
    return errno_error("write " + path.string(), code);
  }
  if (::close(fd) != 0) return errno_error("write " + path.string());
  return true;
}

}  // namespace

Result<bool> replace_and_restart(const fs::path& executable, std::string_view bytes, std::string_view version,
                                 const std::vector<std::string>& arguments, const RestartHooks& hooks) {
  // A '/' would put a separator into the folder name; an empty version is refused too.
  if (version.find('/') != std::string_view::npos || version.empty()) return make_error("invalid update version");
  if (!executable.is_absolute() || !executable.has_filename()) return make_error("the executable's path is unknown");
  // Beside the executable, so the rename stays on one file system; mkdtemp fills the six X
  // characters in place.
  std::string pattern = (executable.parent_path() / ("Ardeno-" + std::string(version) + "-updater-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return errno_error("create " + pattern);
  StagingFolder staging{pattern};

  const fs::path staged = staging.path / executable.filename();
  if (auto written = write_executable(staged, bytes); !written) return written.error();
  // The old file is kept until the new one has started, so a failed start can put it back.
  const fs::path previous = staging.path / "previous";
  // A hard link keeps the old file under a second name without copying; where linking fails it is
  // copied instead.
  if (::link(executable.c_str(), previous.c_str()) != 0) {
    std::error_code error;
    fs::copy_file(executable, previous, error);
    if (error) return make_error("keep " + executable.string() + ": " + error.message());
  }
  // The rename swaps the program in one step; if it fails the old executable is untouched.
  if (::rename(staged.c_str(), executable.c_str()) != 0) return errno_error("replace " + executable.string());

  if (hooks.release_single_instance) hooks.release_single_instance();
  // argv[0] is the executable's path; `argv` points into `argv_text`, which must outlive
  // posix_spawn.
  std::vector<std::string> argv_text{executable.string()};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn answers its error number instead of setting errno, so it is passed to errno_error
  // explicitly.
  const int spawned = ::posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) {
    ::rename(previous.c_str(), executable.c_str());
    return errno_error("start " + executable.string(), spawned);
  }
  // quit is called only after the new copy has been spawned.
  if (hooks.quit) hooks.quit();
  return true;
}

}  // namespace ardeno::update
