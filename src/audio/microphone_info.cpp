// Microphone entries as the page receives them.
#include "audio/microphone_info.h"

namespace ardeno::audio {

nlohmann::ordered_json to_json(const MicrophoneInfo& info) {
  nlohmann::ordered_json entry;
  entry["id"] = info.id;
  entry["name"] = info.name;
  entry["is_default"] = info.is_default;
  return entry;
}

}  // namespace ardeno::audio
