// Global shortcuts without a toolkit: written form, prechecks, status record and the command.
#include "shell/shortcut_keys.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ardeno {

namespace {

struct ModifierName {
  std::string_view name;
  Modifier bit;
  std::string_view portal;
};

// This order sets the order in which portal_trigger writes modifiers, whatever order the
// accelerator used.
constexpr std::array<ModifierName, 4> kModifiers{{
    {"ctrl", kCtrl, "CTRL"},
    {"alt", kAlt, "ALT"},
    {"shift", kShift, "SHIFT"},
    {"super", kSuper, "LOGO"},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A letter, a digit, or F1 to F24.
bool valid_key(const std::string& key) {
  // A single character must be a letter or digit. Longer keys must be "F" plus one or two digits;
  // the F is upper case because parse_key_combo upper-cased the key.
  if (key.size() == 1) return std::isalnum(static_cast<unsigned char>(key[0])) != 0;
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return false;
  if (!std::all_of(key.begin() + 1, key.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  // stoi cannot fail here: the text is at most two characters, all checked to be digits.
  const int n = std::stoi(key.substr(1));
  // A leading zero is refused, so "F05" and "F0" fail, and so does "F25".
  return key[1] != '0' && n >= 1 && n <= 24;
}

const char* state_name(ShortcutState state) {
  switch (state) {
    case ShortcutState::active:
      return "active";
    case ShortcutState::taken:
      return "taken";
    case ShortcutState::invalid:
      return "invalid";
    case ShortcutState::pending:
      return "pending";
    case ShortcutState::off:
      return "off";
  }
  // Reached only for a value outside the enum's named states.
  return "off";
}

}  // namespace

// Every part before the last "+" must name a modifier, and the last part is the key. Example:
// "shift+Ctrl+s" gives modifiers kShift|kCtrl = 5 and key "S". "Ctrl+" leaves an empty key, which
// valid_key refuses. "Ctrl++S" has an empty modifier name, which matches nothing.
std::optional<KeyCombo> parse_key_combo(std::string_view text) {
  KeyCombo combo;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    const auto part = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
    if (plus == std::string_view::npos) {
      combo.key = upper(part);
      break;
    }
    const auto name = lower(part);
    const auto found =
        std::find_if(kModifiers.begin(), kModifiers.end(), [&](const ModifierName& m) { return m.name == name; });
    // A modifier written twice, as in "Ctrl+ctrl+S", makes the whole text invalid.
    if (found == kModifiers.end() || (combo.modifiers & found->bit)) return std::nullopt;
    combo.modifiers |= found->bit;
    start = plus + 1;
  }
  if (!valid_key(combo.key)) return std::nullopt;
  // "Shift+A" and "A" get this far but fail here.
  if (!(combo.modifiers & (kCtrl | kAlt | kSuper))) return std::nullopt;
  return combo;
}

// Example: modifiers kCtrl|kShift with key "S" give "CTRL+SHIFT+s"; "F5" keeps its case.
std::string portal_trigger(const KeyCombo& combo) {
  std::string out;
  for (const auto& m : kModifiers) {
    if (combo.modifiers & m.bit) out += std::string(m.portal) + "+";
  }
  // Key names as the keyboard's symbols are named: lower-case letters, "F5".
  return out + (combo.key.size() == 1 ? lower(combo.key) : combo.key);
}

// Each request is answered off, in request order.
std::vector<ShortcutOutcome> NoShortcuts::bind(const std::vector<ShortcutRequest>& requests) {
  std::vector<ShortcutOutcome> out;
  for (const auto& request : requests) out.push_back({request.id, ShortcutState::off, {}});
  return out;
}

// The result has one entry per request, in the same order. Combos are compared after parsing, so
// "ctrl+alt+s" and "Alt+Ctrl+S" count as the same keys, and only the first keeps an unset entry.
std::vector<std::optional<ShortcutOutcome>> precheck(const std::vector<ShortcutRequest>& requests) {
  std::vector<std::optional<ShortcutOutcome>> out;
  std::vector<KeyCombo> seen;
  for (const auto& request : requests) {
    const auto combo = parse_key_combo(request.accelerator);
    if (!combo) {
      out.push_back(ShortcutOutcome{request.id, ShortcutState::invalid, {}});
    } else if (std::find(seen.begin(), seen.end(), *combo) != seen.end()) {
      // One press cannot run two actions: the later one is told its keys are in use.
      out.push_back(ShortcutOutcome{request.id, ShortcutState::taken, {}});
    } else {
      seen.push_back(*combo);
      out.push_back(std::nullopt);
    }
  }
  return out;
}

nlohmann::ordered_json shortcut_status_json(const ShortcutBackend& backend,
                                            const std::vector<ShortcutOutcome>& outcomes) {
  // Each outcome becomes one record, in order; trigger is written even when empty.
  nlohmann::ordered_json bindings = nlohmann::ordered_json::array();
  for (const auto& outcome : outcomes)
    bindings.push_back({{"id", outcome.id}, {"state", state_name(outcome.state)}, {"trigger", outcome.trigger}});
  nlohmann::ordered_json status = {{"backend", std::string(backend.name())}, {"bindings", bindings}};
  // An empty reason is written as JSON null rather than as an empty string.
  status["reason"] =
      backend.reason().empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(std::string(backend.reason()));
  return status;
}

void register_shortcut_commands(CommandTable& table, std::shared_ptr<ShortcutBackend> backend) {
  table.add(
      "shortcuts_apply", CommandThread::main, [backend](const Invocation& call) -> Result<nlohmann::ordered_json> {
        // Both arguments and every entry are checked before the backend is touched, so a malformed
        // list leaves the current shortcuts in place.
        auto enabled = call.bool_arg("enabled");
        if (!enabled) return enabled.error();
        auto list = call.value_arg("bindings");
        if (!list) return list.error();
        if (!list.value().is_array()) return call.argument_error("bindings", "expected an array");
        std::vector<ShortcutRequest> requests;
        for (const auto& entry : list.value()) {
          if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() ||
              !entry.contains("accelerator") || !entry["accelerator"].is_string())
            return call.argument_error("bindings", "expected {id, accelerator} records");
          // description may be left out, in which case it is empty.
          const auto description = entry.value("description", std::string());
          requests.push_back({entry["id"].get<std::string>(), entry["accelerator"].get<std::string>(), description});
        }
        // Disabling lets go of all grabs and still answers every listed id, each as off.
        if (!enabled.value()) {
          backend->release();
          std::vector<ShortcutOutcome> off;
          for (const auto& request : requests) off.push_back({request.id, ShortcutState::off, {}});
          return shortcut_status_json(*backend, off);
        }
        // bind replaces whatever the backend held before with this list.
        return shortcut_status_json(*backend, backend->bind(requests));
      });
}

}  // namespace ardeno
