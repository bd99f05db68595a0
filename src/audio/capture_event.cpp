// Capture events as the page receives them.
#include "audio/capture_event.h"

namespace ardeno::audio {

namespace {

// An absent value becomes JSON null rather than a missing key, so each event of a kind always
// carries the same fields.
nlohmann::ordered_json string_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// Fields go out in the order kind, source, backend, device, fallback_reason; a capture with no
// device name or no fallback sends null for that field.
nlohmann::ordered_json started_event(CaptureSource source, const std::string& backend,
                                     const std::optional<std::string>& device,
                                     const std::optional<std::string>& fallback_reason) {
  nlohmann::ordered_json event;
  event["kind"] = "started";
  event["source"] = capture_source_name(source);
  event["backend"] = backend;
  event["device"] = string_or_null(device);
  event["fallback_reason"] = string_or_null(fallback_reason);
  return event;
}

nlohmann::ordered_json app_event(bool playing) {
  nlohmann::ordered_json event;
  event["kind"] = "app";
  event["playing"] = playing;
  return event;
}

// The reason goes out as its name from end_reason_name, and a missing detail is sent as null.
nlohmann::ordered_json ended_event(EndReason reason, const std::optional<std::string>& detail) {
  nlohmann::ordered_json event;
  event["kind"] = "ended";
  event["reason"] = end_reason_name(reason);
  event["detail"] = string_or_null(detail);
  return event;
}

}  // namespace ardeno::audio
