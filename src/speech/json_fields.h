#pragma once
// Type and size checks of a JSON message's fields, made before any field is read, so that a
// message of the wrong shape is refused in the service's words instead of throwing.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ardeno::speech {

enum class JsonKind { text, integer, number, boolean, object, object_or_text, text_list };

struct FieldRule {
  std::string_view name;
  JsonKind kind;
  bool required = false;
  // Characters of a text, entries of a list, characters of an object's JSON text; 0: no limit.
  std::size_t max_size = 0;
};

// The first field of `message` (an object) that is missing while required, null, of another
// kind, or too large, told as the service tells it; none when all fields fit. Fields without a
// rule are not looked at.
// `prefix` goes before each name in the words ("translation.").
std::optional<std::string> field_problem(const nlohmann::json& message, std::span<const FieldRule> rules,
                                         std::string_view prefix = {});

}  // namespace ardeno::speech
