#pragma once
// The read-aloud voice catalogue mapped onto the local synthesiser: each named voice keeps
// its gender; the language picks the synthesiser's voice.

#include <optional>
#include <string>
#include <string_view>

namespace ardeno::speech {

enum class VoiceGender { female, male };

// Gender of a catalogue voice; none for a name the catalogue does not hold.
std::optional<VoiceGender> catalogue_voice_gender(std::string_view name);

}  // namespace ardeno::speech
