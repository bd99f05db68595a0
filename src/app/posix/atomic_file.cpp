// The atomic file write on POSIX: mkstemp beside the target, fsync, rename, fsync of the folder.
#include "app/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/single_instance.h"

namespace ardeno {

namespace {

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process umask without changing it (umask() would, racing other threads).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "Umask:") {
      std::string value;
      status >> value;
      return static_cast<mode_t>(std::strtoul(value.c_str(), nullptr, 8));
    }
    status.ignore(4096, '\n');
  }
  return 022;
}

Error failure(const std::string& path, const char* step, int error) {
  return make_error("could not save " + path + ": " + step + ": " + std::strerror(error), error);
}

}  // namespace

// Moves the finished temporary file to `path` unless a file is there. Not every file system
// knows RENAME_NOREPLACE; a hard link refuses an existing name just as well.
int rename_without_replacing(const std::string& temp, const std::string& path) {
  if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(temp.c_str(), path.c_str()) != 0) return -1;
  ::unlink(temp.c_str());
  return 0;
}

Result<bool> write_file_atomically(const std::string& path, std::string_view content, Replace replace) {
  if (path.empty() || path.back() == '/') return make_error("could not save: no file name", EINVAL);
  const std::string folder = folder_of(path);
  std::string temp = folder + "/." + name_of(path) + ".XXXXXX";
  std::vector<char> buffer(temp.begin(), temp.end());
  buffer.push_back('\0');
  UniqueFd fd(mkostemp(buffer.data(), O_CLOEXEC));
  if (fd.get() < 0) return failure(path, "create", errno);
  temp.assign(buffer.data());

  const auto fail = [&](const char* step) -> Result<bool> {
    const int error = errno;
    ::unlink(temp.c_str());
    return failure(path, step, error);
  };

  // An existing file that is replaced keeps its permissions; a new one gets the usual ones (mkstemp makes 0600).
  struct stat existing {};
  const mode_t mode = ::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777)
                                                                                        : (0666 & ~current_umask());
  if (::fchmod(fd.get(), mode) != 0) return fail("permissions");

  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail("write");
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  if (::fsync(fd.get()) != 0) return fail("sync");
  if (::close(fd.release()) != 0) return fail("close");
  if (replace == Replace::never) {
    if (rename_without_replacing(temp, path) != 0) {
      if (errno == EEXIST) {
        ::unlink(temp.c_str());
        return make_error("could not save " + path + ": a file of that name exists", EEXIST);
      }
      return fail("rename");
    }
  } else if (::rename(temp.c_str(), path.c_str()) != 0) {
    return fail("rename");
  }

  // The rename itself reaches the disk with the folder; a failure here loses nothing written.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return true;
}

}  // namespace ardeno
