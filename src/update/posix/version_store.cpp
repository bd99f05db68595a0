// Version trees of an installed copy, and the one-rename switch between them.
#include "update/posix/version_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "app/install_layout.h"
#include "app/posix/piped_child.h"
#include "app/unique_fd.h"
#include "update/semver.h"

namespace ardeno::update {

namespace fs = std::filesystem;

namespace {

// `code` defaults to errno as it stands when the call is made.
Error errno_error(const std::string& what, int code = errno) {
  return make_error(what + ": " + std::strerror(code), code);
}

// Removes a folder of an unfinished step whatever happens in between.
struct Leftover {
  // An empty path removes nothing. Since the destructor runs on every return of prepare, a failed
  // step takes its staging folder with it.
  fs::path path;
  ~Leftover() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// With O_NOFOLLOW, a symbolic link at `path` makes open fail instead of syncing the link's target.
// `flags` adds O_DIRECTORY for folders.
Result<bool> sync_path(const fs::path& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return errno_error("open " + path.string());
  if (::fsync(fd.get()) != 0) return errno_error("sync " + path.string());
  return true;
}

// Every file and folder of the tree on disk, the folders after what they hold.
Result<bool> sync_tree(const fs::path& tree) {
  // The tree itself is the first folder listed, so after the reversal below it is synced last.
  std::error_code error;
  std::vector<fs::path> folders{tree};
  for (auto it = fs::recursive_directory_iterator(tree, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // symlink_status keeps links from being followed. Links and other special files are not synced
    // themselves; only their parent folder is.
    const auto status = it->symlink_status(error);
    if (fs::is_directory(status)) {
      folders.push_back(it->path());
    } else if (fs::is_regular_file(status)) {
      if (auto synced = sync_path(it->path(), 0); !synced) return synced;
    }
  }
  if (error) return make_error("read " + tree.string() + ": " + error.message());
  // The walk lists a folder before its subfolders, so going backwards syncs every subfolder before
  // the folder that holds it.
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
    if (auto synced = sync_path(*folder, O_DIRECTORY); !synced) return synced;
  return true;
}

// --no-same-owner gives the unpacked files to the user running the program. A tar that cannot
// start, ends by a signal or exits non-zero is an error.
Result<bool> untar(const fs::path& archive, const fs::path& into) {
  const auto status = run_quietly(
      {"tar", "--extract", "--gzip", "--no-same-owner", "--file", archive.string(), "--directory", into.string()});
  if (!status) return errno_error("start tar", status.error().code);
  if (!WIFEXITED(status.value()) || WEXITSTATUS(status.value()) != 0)
    return make_error("the update archive could not be unpacked");
  return true;
}

// lstat is used, so a symbolic link does not count even when its target is executable. Only the
// owner's execute bit is checked.
bool executable_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

}  // namespace

VersionStore::VersionStore(fs::path root, StepHook after_step)
    : root_(std::move(root)), after_step_(std::move(after_step)) {}

// mkostemp fills in the Xs. The descriptor closes on return and the empty file stays. Its
// ".download-" name is never a version, so remove_others clears any left behind.
Result<fs::path> VersionStore::create_staging_file() const {
  std::string pattern = (root_ / ".download-XXXXXX").string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return errno_error("create " + pattern);
  return fs::path(pattern);
}

Result<std::string> VersionStore::prepare(const fs::path& archive, std::string_view version) const {
  // The version names a folder: only a semantic version, which holds no "/" or "..".
  if (!parse_semver(version)) return make_error("invalid update version " + std::string(version));
  std::string pattern = (root_ / (".staging-" + std::string(version) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return errno_error("create " + pattern);
  // From here every early return removes the staging folder and whatever tar put into it.
  Leftover staging{pattern};
  if (auto unpacked = untar(archive, staging.path); !unpacked) return unpacked.error();
  step("unpacked");

  // One folder at the top, holding the tree.
  std::error_code error;
  std::vector<fs::path> top;
  for (const auto& entry : fs::directory_iterator(staging.path, error)) top.push_back(entry.path());
  // The archive must hold exactly one entry at the top, and it must be a real folder: a link to a
  // folder is refused.
  if (error || top.size() != 1 || !fs::is_directory(fs::symlink_status(top[0], error)))
    return make_error("the update archive does not hold one program folder");
  const fs::path tree = top[0];
  for (const auto* part : {"bin/ardeno", "libexec/ardeno/ardeno-speech"})
    if (!executable_file(tree / part)) return make_error(std::string("the update archive lacks ") + part);
  const auto marker = install_marker_path(tree / "bin" / "ardeno");
  // An error here is not checked on its own; the stream check below fails instead when the folder
  // is missing.
  fs::create_directories(marker.parent_path(), error);
  {
    std::ofstream out(marker, std::ios::trunc);
    out << kMarkerInstalled << "\n";
    if (!out) return make_error("cannot mark the update as installed");
  }
  ::chmod(tree.c_str(), 0755);
  step("checked");

  if (auto synced = sync_tree(tree); !synced) return synced.error();
  step("synced");

  std::string name(version);
  for (int n = 1; fs::exists(fs::symlink_status(root_ / name, error)); ++n)
    name = std::string(version) + "." + std::to_string(n);
  // The rename stays inside root_. The staging folder is left empty, and Leftover then removes it.
  if (::rename(tree.c_str(), (root_ / name).c_str()) != 0) return errno_error("place " + name);
  // Syncing root_ puts the tree's new name on disk before the step is reported.
  if (auto synced = sync_path(root_, O_DIRECTORY); !synced) return synced.error();
  step("placed");
  return name;
}

Result<std::string> VersionStore::switch_to(const std::string& name) const {
  // Read before the switch; it is empty when there was no link.
  const std::string before = current();
  const auto link = root_ / kCurrentLink;
  // A new link under a passing name, renamed over the old one: the link is never missing.
  const auto fresh = root_ / (".current-" + std::to_string(::getpid()));
  ::unlink(fresh.c_str());
  // The link holds the bare tree name, so it resolves relative to root_ wherever root_ lies.
  if (::symlink(name.c_str(), fresh.c_str()) != 0) return errno_error("link " + name);
  // rename replaces `current` in one step, so any start sees either the old target or the new one.
  if (::rename(fresh.c_str(), link.c_str()) != 0) {
    // errno is saved before unlink can overwrite it.
    const int code = errno;
    ::unlink(fresh.c_str());
    return errno_error("switch to " + name, code);
  }
  // Syncing root_ puts the replaced link on disk.
  if (auto synced = sync_path(root_, O_DIRECTORY); !synced) return synced.error();
  step("linked");
  return before;
}

std::string VersionStore::current() const {
  std::error_code error;
  // Only the last component of the target is kept, so "0.6.0" and "/x/0.6.0" both answer "0.6.0".
  // Any error, such as no link or a non-link, answers empty.
  const auto target = fs::read_symlink(root_ / kCurrentLink, error);
  return error ? std::string() : target.filename().string();
}

void VersionStore::remove_others(const std::string& running) const {
  const auto keep = current();
  // Without a current link nothing is removed, so no tree is lost when the link cannot be read.
  if (keep.empty()) return;
  std::error_code error;
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(root_, error)) {
    const auto name = entry.path().filename().string();
    // Everything besides the current tree, `running` and the link goes, including ".download-",
    // ".staging-" and ".current-" leftovers. An empty `running` matches no entry.
    if (name != keep && name != running && name != kCurrentLink) others.push_back(entry.path());
  }
  // Failures are ignored, and the other entries are still tried.
  for (const auto& other : others) fs::remove_all(other, error);
}

}  // namespace ardeno::update
