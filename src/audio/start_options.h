#pragma once
// The options record of `audio_start`. Every field may be absent; unknown fields are ignored.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/result.h"
#include "audio/app_stream.h"

namespace ardeno::audio {

struct StartOptions {
  bool communications = false;
  bool force_endpoint_loopback = false;
  std::optional<std::string> microphone_id;
  // System only: the one app to capture instead of everything the computer plays.
  std::optional<AppIdentity> app;
};

// A field of the wrong type is an error whose text names the field.
Result<StartOptions> parse_start_options(const nlohmann::ordered_json& record);

}  // namespace ardeno::audio
