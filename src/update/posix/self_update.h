#pragma once
// The installer of a copy the install script laid out: downloads are staged in its versions
// folder, a verified archive becomes a tree of its own there, and installing switches the
// `current` link to it and starts the new version with the program's own arguments and its
// single-instance socket. Any other install kind refuses: the package manager's files and a
// portable copy are never replaced.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "app/install_kind.h"
#include "update/posix/version_store.h"
#include "update/updater.h"

namespace ardeno::update {

struct SelfUpdateOptions {
  InstallFacts facts;
  std::vector<std::string> arguments;  // argv[1..], given to the new version as they are
  int listener_fd = -1;                // the single-instance socket, handed down
  std::function<void()> quit;          // ends this program with exit code 0
  std::chrono::milliseconds ready_within{60000};
  StepHook after_step;  // tests only
};

UpdateInstaller self_update_installer(SelfUpdateOptions options);

// Removes the trees of an installed copy other than the one that starts, and what interrupted
// updates left; nothing for other kinds. Call once this version runs.
void remove_unused_versions(const InstallFacts& facts);

}  // namespace ardeno::update
