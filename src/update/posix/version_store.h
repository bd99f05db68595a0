#pragma once
// The versions folder of a copy the install script laid out: one tree per version
// (`{root}/{version}/bin/ardeno`, `libexec/ardeno/ardeno-speech`, …) and the link
// `{root}/current` to the tree that starts. An update is unpacked, checked and synced into a
// tree of its own beside the running one, then switched to by replacing the link in one rename,
// so that a program killed at any step starts afterwards as the old version or the new one,
// never a mix. Blocking file-system work: call it from a worker.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno::update {

// Called after each step of `prepare` and `switch_to` with the step's name ("unpacked",
// "checked", "synced", "placed", "linked"); tests end the process there.
using StepHook = std::function<void(std::string_view step)>;

class VersionStore {
 public:
  explicit VersionStore(std::filesystem::path root, StepHook after_step = {});

  const std::filesystem::path& root() const { return root_; }
  // A new empty file in the folder, for a download.
  Result<std::filesystem::path> create_staging_file() const;
  // Unpacks `archive` (a .tar.gz holding one folder with a tree) under a hidden name, checks that
  // it holds the program and its engine, marks it as the install script's, syncs every file and
  // folder, then gives it its version's name. Answers the tree's name ("0.6.0", or "0.6.0.1"
  // when that exists).
  Result<std::string> prepare(const std::filesystem::path& archive, std::string_view version) const;
  // Points `current` at the tree `name` in one rename and syncs the folder; answers the name it
  // pointed at before.
  Result<std::string> switch_to(const std::string& name) const;
  // The tree `current` points at (empty when there is no link).
  std::string current() const;
  // Removes every tree and leftover of an interrupted step except the current tree and the
  // tree `running` (a version that still runs).
  void remove_others(const std::string& running = {}) const;

 private:
  void step(std::string_view name) const {
    if (after_step_) after_step_(name);
  }

  std::filesystem::path root_;
  StepHook after_step_;
};

}  // namespace ardeno::update
