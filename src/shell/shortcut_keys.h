#pragma once
// Global shortcuts without a toolkit: the key combinations' written form ("Ctrl+Alt+Shift+S"),
// what the page asks for, what each platform facility answers, and the commands.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.h"

namespace ardeno {

enum Modifier : unsigned { kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8 };

// A combination: modifiers and one key ("S", "7", "F5").
struct KeyCombo {
  unsigned modifiers = 0;
  std::string key;
  bool operator==(const KeyCombo&) const = default;
};

// The combination written "Ctrl+Alt+Shift+S" (any case, any order of modifiers), or nullopt. Ctrl,
// Alt or Super must be among the modifiers: Shift alone would take letters from every text field.
std::optional<KeyCombo> parse_key_combo(std::string_view text);
// The form the desktop's shortcut portal reads: "CTRL+ALT+SHIFT+s".
std::string portal_trigger(const KeyCombo& combo);

struct ShortcutRequest {
  std::string id;
  std::string accelerator;
  std::string description;  // the desktop's own list shows it (portal)
};

enum class ShortcutState { active, taken, invalid, pending, off };

struct ShortcutOutcome {
  std::string id;
  ShortcutState state = ShortcutState::off;
  std::string trigger;  // the desktop's words for the keys, when it said them
};

// One platform facility for global shortcuts. Main thread only.
class ShortcutBackend {
 public:
  virtual ~ShortcutBackend() = default;
  // "x11", "portal" or "none".
  virtual std::string_view name() const = 0;
  // Why there is no facility ("wayland", "no_display"); empty otherwise.
  virtual std::string_view reason() const { return {}; }
  // Takes these shortcuts in place of the earlier ones and answers each one's state now.
  virtual std::vector<ShortcutOutcome> bind(const std::vector<ShortcutRequest>& requests) = 0;
  // Lets go of every shortcut.
  virtual void release() = 0;
};

// What a backend tells the program later: a press, or new states (a desktop that answered).
struct ShortcutEvents {
  std::function<void(const std::string& id)> activated;
  std::function<void(const std::vector<ShortcutOutcome>&)> changed;
};

// A facility where there is none.
class NoShortcuts final : public ShortcutBackend {
 public:
  explicit NoShortcuts(std::string reason) : reason_(std::move(reason)) {}
  std::string_view name() const override { return "none"; }
  std::string_view reason() const override { return reason_; }
  std::vector<ShortcutOutcome> bind(const std::vector<ShortcutRequest>& requests) override;
  void release() override {}

 private:
  std::string reason_;
};

// Requests whose keys cannot be a shortcut, or repeat an earlier request's keys, answered as such;
// the others are left for the backend (their outcome stays unset).
std::vector<std::optional<ShortcutOutcome>> precheck(const std::vector<ShortcutRequest>& requests);

// The status record the page reads: {backend, reason, bindings: [{id, state, trigger}]}.
nlohmann::ordered_json shortcut_status_json(const ShortcutBackend& backend,
                                            const std::vector<ShortcutOutcome>& outcomes);

// "shortcuts_apply" {enabled, bindings: [{id, accelerator, description}]}: binds (or, when not
// enabled, releases every shortcut) and answers the status. Main thread.
void register_shortcut_commands(CommandTable& table, std::shared_ptr<ShortcutBackend> backend);

}  // namespace ardeno
