#pragma once
// One entry of the answer of `audio_microphones`.

#include <string>

#include <nlohmann/json.hpp>

namespace ardeno::audio {

struct MicrophoneInfo {
  std::string id;    // what `microphoneId` takes to choose this microphone
  std::string name;  // display name, or the id when there is none
  bool is_default = false;
};

nlohmann::ordered_json to_json(const MicrophoneInfo& info);

}  // namespace ardeno::audio
