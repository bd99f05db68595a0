// Decoding of the capture start options the page sends.
#include "audio/start_options.h"

namespace ardeno::audio {

namespace {

// Absent and null both mean "use the default".
Result<bool> optional_bool(const nlohmann::ordered_json& record, const char* field, bool fallback) {
  auto it = record.find(field);
  if (it == record.end() || it->is_null()) return fallback;
  // A value of another type, such as the string "true", is an error that names the field.
  if (!it->is_boolean()) return make_error(std::string("field `") + field + "` expected a boolean");
  return it->get<bool>();
}

}  // namespace

Result<StartOptions> parse_start_options(const nlohmann::ordered_json& record) {
  StartOptions options;
  // Anything but an object is refused before any field is read.
  if (!record.is_object()) return make_error("expected an object");

  // Fields are checked in this order, and the first bad one's error is returned.
  auto communications = optional_bool(record, "communications", false);
  if (!communications) return communications.error();
  options.communications = communications.value();

  auto force = optional_bool(record, "forceEndpointLoopback", false);
  if (!force) return force.error();
  options.force_endpoint_loopback = force.value();

  auto id = record.find("microphoneId");
  // A null microphoneId leaves the field unset, the same as leaving it out.
  if (id != record.end() && !id->is_null()) {
    if (!id->is_string()) return make_error("field `microphoneId` expected a string or null");
    options.microphone_id = id->get<std::string>();
  }

  auto app = record.find("app");
  if (app != record.end() && !app->is_null()) {
    auto identity = parse_app_identity(*app);
    // The app record's own error is prefixed with the field name.
    if (!identity) return make_error("field `app`: " + identity.error().text);
    options.app = std::move(identity.value());
  }
  return options;
}

}  // namespace ardeno::audio
