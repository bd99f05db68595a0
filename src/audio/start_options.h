#pragma once
// The options record of `audio_start`. Every field may be absent; unknown fields are ignored.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/result.h"

namespace ardeno::audio {

struct StartOptions {
  bool communications = false;
  bool force_endpoint_loopback = false;
  std::optional<std::string> microphone_id;
};

// A field of the wrong type is an error whose text names the field.
Result<StartOptions> parse_start_options(const nlohmann::ordered_json& record);

}  // namespace ardeno::audio
