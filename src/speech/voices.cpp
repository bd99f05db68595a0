// Read-aloud voice catalogue.
#include "speech/voices.h"

#include <array>
#include <utility>

namespace ardeno::speech {

// Looks the name up by exact, case-sensitive comparison, in table order; a name spelled in another
// case, such as "mina", or one not listed gives nullopt.
std::optional<VoiceGender> catalogue_voice_gender(std::string_view name) {
  using enum VoiceGender;
  // Holds 27 entries, filling the array; a repeated name would only ever answer its first gender.
  static constexpr std::array<std::pair<std::string_view, VoiceGender>, 27> kVoices = {{
      {"Mina", female},     {"Daniel", male},   {"Nina", female},  {"Owen", male},     {"Emma", female},
      {"Adrian", male},     {"Grace", female},  {"Kenji", male},   {"Brooke", female}, {"Harlan", male},
      {"Hazel", female},    {"Logan", male},    {"Lucia", female}, {"Rafael", male},   {"Mateo", male},
      {"Victoria", female}, {"Oliver", male},   {"Isla", female},  {"Arthur", male},   {"Ruby", female},
      {"Mason", male},      {"Bonnie", female}, {"Cooper", male},  {"Priya", female},  {"Arjun", male},
      {"Rohan", male},      {"Karan", male},
  }};
  for (const auto& [voice, gender] : kVoices)
    if (voice == name) return gender;
  return std::nullopt;
}

}  // namespace ardeno::speech
