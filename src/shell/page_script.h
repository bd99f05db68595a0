#pragma once
// The one-line scripts that hand host messages to a page's receiver: channel messages (JSON,
// or bytes base64-encoded) and window events.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace ardeno {

// JSON text made safe to embed as a JavaScript expression.
std::string js_value(const nlohmann::ordered_json& value);

std::string channel_script(std::uint32_t channel_id, std::uint64_t seq, const char* shape,
                           const std::string& payload_js);
std::string event_script(const std::string& event, const nlohmann::ordered_json& payload);

}  // namespace ardeno
