#pragma once
// This edition's installer hand-off: the verified file replaces the running executable in one
// rename and is started with the program's own arguments (no shell); then the program ends.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace ardeno::update {

struct RestartHooks {
  // Frees the single-instance socket so that the new copy becomes the running one.
  std::function<void()> release_single_instance;
  // Ends this program with exit code 0 once the new copy has started.
  std::function<void()> quit;
};

// Writes `bytes` into a new folder "Ardeno-{version}-updater-XXXXXX" beside `executable` (the
// same file system), makes it executable, renames it over `executable` and starts it with
// `arguments` (argv[1..]). Every failure leaves the old executable in place and is answered.
Result<bool> replace_and_restart(const std::filesystem::path& executable, std::string_view bytes,
                                 std::string_view version, const std::vector<std::string>& arguments,
                                 const RestartHooks& hooks);

}  // namespace ardeno::update
