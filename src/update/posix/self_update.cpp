// An installed copy replacing itself through its versions folder.
#include "update/posix/self_update.h"

#include <map>
#include <memory>
#include <mutex>

#include "app/install_layout.h"
#include "update/posix/successor.h"

namespace ardeno::update {

namespace {

// One State is shared by all three callables through a shared_ptr; the mutex guards only
// `prepared`, and `options` is not changed after construction.
struct State {
  SelfUpdateOptions options;
  std::mutex mutex;
  std::map<std::string, std::string> prepared;  // version → tree name
};

// The versions folder of this copy, when it is one that updates itself.
Result<VersionStore> own_versions(const State& state) {
  // Re-derived on every call, so each step checks the install kind again; "store" and any kind but
  // "installed" get their own reasons.
  auto kind = install_kind(state.options.facts);
  if (!kind) return kind.error();
  if (kind.value() == "store")
    return make_error("Ardeno was installed by the system's package manager, which updates it");
  if (kind.value() != "installed") return make_error("a portable copy of Ardeno does not replace itself");
  const auto executable = state.options.facts.executable_path();
  if (!executable) return make_error("the executable's path is unknown");
  VersionStore store(versions_root(*executable), state.options.after_step);
  // Without a current version link there is no tree to return to.
  if (store.current().empty()) return make_error("the install has no current version link");
  return store;
}

}  // namespace

UpdateInstaller self_update_installer(SelfUpdateOptions options) {
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  return UpdateInstaller{
      .create_staging_file = [state]() -> Result<std::filesystem::path> {
        auto store = own_versions(*state);
        if (!store) return store.error();
        return store.value().create_staging_file();
      },
      .prepare = [state](const std::filesystem::path& archive, const std::string& version) -> Result<bool> {
        auto store = own_versions(*state);
        if (!store) return store.error();
        // Preparation runs outside the lock, and only recording the tree name is locked; preparing
        // a version again replaces its tree name.
        auto tree = store.value().prepare(archive, version);
        if (!tree) return tree.error();
        std::lock_guard lock(state->mutex);
        state->prepared[version] = tree.value();
        return true;
      },
      .install = [state](const std::string& version) -> Result<bool> {
        auto store = own_versions(*state);
        if (!store) return store.error();
        std::string tree;
        {
          std::lock_guard lock(state->mutex);
          // The tree name is copied under the lock, which is released before switching and
          // starting.
          const auto found = state->prepared.find(version);
          if (found == state->prepared.end()) return make_error("no prepared update " + version);
          tree = found->second;
        }
        // switch_to answers the tree that was current, kept for the way back.
        auto previous = store.value().switch_to(tree);
        if (!previous) return previous.error();
        const auto& options = state->options;
        // The successor runs from root/tree/bin/ardeno, the layout remove_unused_versions reads
        // back.
        auto started = start_successor(store.value().root() / tree / "bin" / "ardeno", options.arguments,
                                       options.listener_fd, options.ready_within);
        if (!started) {
          // Back to the tree this copy runs from; it keeps the socket it never let go.
          if (auto back = store.value().switch_to(previous.value()); !back)
            return make_error(started.error().text + "; and " + back.error().text);
          return started.error();
        }
        // quit is called only once the successor has started.
        if (options.quit) options.quit();
        return true;
      },
  };
}

void remove_unused_versions(const InstallFacts& facts) {
  const auto kind = install_kind(facts);
  const auto executable = facts.executable_path();
  // Does nothing for a copy that is not installed or whose executable path is unknown.
  if (!kind || kind.value() != "installed" || !executable) return;
  // From root/tree/bin/ardeno, two parent steps reach the tree folder, whose name is the one kept.
  VersionStore(versions_root(*executable)).remove_others(executable->parent_path().parent_path().filename().string());
}

}  // namespace ardeno::update
