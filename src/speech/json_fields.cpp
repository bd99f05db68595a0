// Field checks of incoming JSON messages.
#include "speech/json_fields.h"

#include <algorithm>

namespace ardeno::speech {

namespace {

// Language codes and the like: a generous bound for one list entry.
constexpr std::size_t kMaxListEntryChars = 64;

// integer accepts only JSON integers, signed or unsigned, while number also accepts floats.
// text_list requires every entry to be a string, so an empty array passes.
bool has_kind(const nlohmann::json& value, JsonKind kind) {
  switch (kind) {
    case JsonKind::text:
      return value.is_string();
    case JsonKind::integer:
      return value.is_number_integer();
    case JsonKind::number:
      return value.is_number();
    case JsonKind::boolean:
      return value.is_boolean();
    case JsonKind::object:
      return value.is_object();
    case JsonKind::object_or_text:
      return value.is_object() || value.is_string();
    case JsonKind::text_list:
      return value.is_array() &&
             std::all_of(value.begin(), value.end(), [](const auto& entry) { return entry.is_string(); });
  }
  return false;
}

// These phrases complete "<name> must be …". The fallback after the switch covers values outside
// the enum.
const char* kind_words(JsonKind kind) {
  switch (kind) {
    case JsonKind::text:
      return "a string";
    case JsonKind::integer:
      return "an integer";
    case JsonKind::number:
      return "a number";
    case JsonKind::boolean:
      return "a boolean";
    case JsonKind::object:
      return "an object";
    case JsonKind::object_or_text:
      return "an object or a string";
    case JsonKind::text_list:
      return "a list of strings";
  }
  return "valid";
}

// What max_size measures depends on the value: the bytes of a string, the entries of an array, or
// the length of an object's serialized JSON. Numbers and booleans measure 0, so a limit never
// rejects them.
std::size_t size_of(const nlohmann::json& value) {
  if (value.is_string()) return value.get_ref<const std::string&>().size();
  if (value.is_array()) return value.size();
  if (value.is_object()) return value.dump().size();
  return 0;
}

}  // namespace

// Checks the rules in order and returns only the first problem, or nullopt when all pass. Absent
// optional fields are skipped; a max_size of 0 means no limit. `prefix` is prepended as is: prefix
// "voice." with rule "speed" reports "voice.speed".
std::optional<std::string> field_problem(const nlohmann::json& message, std::span<const FieldRule> rules,
                                         std::string_view prefix) {
  for (const auto& rule : rules) {
    const auto found = message.find(rule.name);
    const std::string name = std::string(prefix) + std::string(rule.name);
    if (found == message.end()) {
      if (rule.required) return "Missing required field: " + name;
      continue;
    }
    if (!has_kind(*found, rule.kind)) return name + " must be " + kind_words(rule.kind) + ".";
    if (rule.max_size > 0 && size_of(*found) > rule.max_size) return name + " is too long.";
    // has_kind has already required every entry to be a string, so get_ref does not throw here.
    // Each entry may hold at most 64 bytes.
    if (rule.kind == JsonKind::text_list && std::any_of(found->begin(), found->end(), [](const auto& entry) {
          return entry.template get_ref<const std::string&>().size() > kMaxListEntryChars;
        }))
      return name + " is too long.";
  }
  return std::nullopt;
}

}  // namespace ardeno::speech
