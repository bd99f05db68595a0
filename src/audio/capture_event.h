#pragma once
// The JSON objects sent on a capture's `events` channel. Fields keep their documented order,
// hence ordered_json.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "audio/capture_source.h"
#include "audio/end_reason.h"

namespace ardeno::audio {

nlohmann::ordered_json started_event(CaptureSource source, const std::string& backend,
                                     const std::optional<std::string>& device,
                                     const std::optional<std::string>& fallback_reason);

// A capture of one app: whether the app plays sound now (a capture waits while it does not).
nlohmann::ordered_json app_event(bool playing);

nlohmann::ordered_json ended_event(EndReason reason, const std::optional<std::string>& detail);

}  // namespace ardeno::audio
