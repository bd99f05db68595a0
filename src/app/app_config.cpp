// The compiled-in window set and capability, and the service addresses from the environment.
#include "app/app_config.h"

#include <algorithm>

#include "app/url.h"
#include "build_settings.h"

namespace ardeno {

const std::vector<WindowDefinition>& window_definitions() {
  // The table is built once, on the first call. The returned reference, and the pointers
  // `find_window_definition` hands out into it, stay valid for the rest of the program.
  static const std::vector<WindowDefinition> definitions = {
      WindowDefinition{.label = "main",
                       .page = "index.html",
                       .title = "Ardeno",
                       .create_at_startup = true,
                       .visible = false,
                       .width = 960,
                       .height = 600,
                       .min_width = 520,
                       .min_height = 360,
                       .resizable = true,
                       .maximizable = true,
                       .minimizable = true,
                       .closable = true,
                       .decorations = true,
                       .transparent = false,
                       .always_on_top = false,
                       .shadow = true,
                       .focus_on_create = true,
                       .focusable = true,
                       .theme = WindowTheme::dark,
                       .background = Rgba{32, 32, 32, 255},
                       .background_throttling = false,
                       .skip_taskbar = false,
                       .script_clipboard = true},
      WindowDefinition{.label = "overlay",
                       .page = "overlay.html",
                       .title = "Ardeno",
                       .create_at_startup = false,
                       .visible = true,
                       .width = 900,
                       .height = 220,
                       .min_width = 420,
                       .min_height = 140,
                       .resizable = true,
                       .maximizable = true,
                       .minimizable = true,
                       .closable = true,
                       .decorations = false,
                       .transparent = true,
                       .always_on_top = true,
                       .shadow = false,
                       .focus_on_create = false,
                       .focusable = true,
                       .theme = WindowTheme::follow_system,
                       .background = std::nullopt,
                       .background_throttling = false,
                       .skip_taskbar = true,
                       .script_clipboard = false},
  };
  return definitions;
}

// The search is linear and returns the first definition whose label matches exactly. An unknown
// label gives nullptr.
const WindowDefinition* find_window_definition(std::string_view label) {
  for (const auto& definition : window_definitions()) {
    if (definition.label == label) return &definition;
  }
  return nullptr;
}

bool capability_allows_window_op(std::string_view op) {
  // The name must match one of these nine exactly and with the same case. Anything else, including
  // an empty name, is refused.
  static constexpr std::array<std::string_view, 9> allowed = {
      "show",           "hide",           "close", "focus", "always_on_top", "ignore_cursor_events",
      "start_dragging", "start_resizing", "exists"};
  return std::find(allowed.begin(), allowed.end(), op) != allowed.end();
}

namespace {

Result<std::string> checked_url(const EnvLookup& env, std::string_view name, std::string_view fallback,
                                std::string_view secure_scheme, std::string_view plain_scheme) {
  const auto from_env = env(name);
  // A variable that is set but empty counts as unset, so the compiled-in fallback is checked in
  // its place.
  std::string value = from_env && !from_env->empty() ? *from_env : std::string(fallback);
  const auto url = parse_url(value);
  // A value that does not parse, or that parses without a host, is refused, and the message quotes
  // the offending value.
  if (!url || url->host.empty()) return make_error(std::string(name) + " is not an absolute URL: " + value);
  if (url->scheme == secure_scheme) return value;
  if (url->scheme == plain_scheme && url->is_loopback_host()) return value;
  return make_error(std::string(name) + " must use " + std::string(secure_scheme) + " (plain " +
                    std::string(plain_scheme) + " only for loopback hosts): " + value);
}

}  // namespace

Result<ServiceSettings> load_service_settings(const EnvLookup& env) {
  ServiceSettings settings;
  struct Entry {
    std::string_view name, fallback, secure, plain;
    std::string ServiceSettings::*field;
  };
  // Each row ties an environment name to its fallback, its two allowed schemes and the settings
  // field it fills, through a pointer to member.
  const Entry entries[] = {
      {"ARDENO_STT_URL", ARDENO_DEFAULT_STT_URL, "wss", "ws", &ServiceSettings::stt_url},
      {"ARDENO_TTS_URL", ARDENO_DEFAULT_TTS_URL, "wss", "ws", &ServiceSettings::tts_url},
      {"ARDENO_SERVICE_URL", ARDENO_DEFAULT_SERVICE_URL, "https", "http", &ServiceSettings::service_url},
      {"ARDENO_UPDATE_URL", ARDENO_DEFAULT_UPDATE_URL, "https", "http", &ServiceSettings::update_url},
      {"ARDENO_WEB_HOST", ARDENO_DEFAULT_WEB_HOST, "https", "http", &ServiceSettings::web_host},
  };
  for (const auto& entry : entries) {
    auto value = checked_url(env, entry.name, entry.fallback, entry.secure, entry.plain);
    // The first address that fails ends the load with its error, and the rows after it are never
    // checked.
    if (!value) return value.error();
    settings.*entry.field = std::move(value).value();
  }
  // The local engine unless told otherwise; addresses of a service given alone choose it.
  const auto engine = env("ARDENO_SPEECH");
  if (engine && !engine->empty()) {
    // Only the exact lowercase words are accepted; "Local" is refused.
    if (*engine != "local" && *engine != "online")
      return make_error("ARDENO_SPEECH must be \"local\" or \"online\": " + *engine);
    settings.speech_engine = *engine;
    settings.speech_engine_from_env = true;
  } else {
    bool addresses_given = false;
    // Only the three speech-service variables are read, as raw environment values, not fallbacks.
    // Setting ARDENO_TTS_URL alone chooses "online" and marks the choice as coming from the
    // environment. ARDENO_UPDATE_URL or ARDENO_WEB_HOST alone leaves the engine "local".
    for (const auto* name : {"ARDENO_STT_URL", "ARDENO_TTS_URL", "ARDENO_SERVICE_URL"}) {
      const auto value = env(name);
      addresses_given = addresses_given || (value && !value->empty());
    }
    settings.speech_engine = addresses_given ? "online" : "local";
    settings.speech_engine_from_env = addresses_given;
  }
  const auto key = env("ARDENO_UPDATE_PUBKEY");
  // An empty key falls back to the compiled-in one. The key text is not checked here.
  settings.update_pubkey = key && !key->empty() ? *key : std::string(ARDENO_DEFAULT_UPDATE_PUBKEY);
  return settings;
}

std::string content_security_policy(const ServiceSettings& settings) {
  // The connect list always starts with the page's own origin and the ipc: scheme. Each socket
  // address then adds its origin.
  std::string connect = "'self' ipc: " + std::string(kPageScheme) + "://" + std::string(kPageHost);
  std::vector<const std::string*> addresses = {&settings.stt_url, &settings.tts_url};
  if (settings.online_speech) {
    addresses.push_back(&settings.online_speech->stt_url);
    addresses.push_back(&settings.online_speech->tts_url);
  }
  for (const auto* address : addresses) {
    // The local engine serves both sockets from one origin; it is listed once.
    if (const auto url = parse_url(*address); url && connect.find(" " + url->origin()) == std::string::npos)
      connect += " " + url->origin();
  }
  return "base-uri 'none'; connect-src " + connect +
         "; default-src 'self'; font-src 'self'; frame-ancestors 'none'; img-src 'self' data:; "
         "object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'";
}

void use_local_speech_engine(ServiceSettings& settings, int port, std::vector<std::string> targets,
                             std::shared_ptr<LocalEngineLink> link) {
  // The current addresses are saved as the online offer before they are overwritten below. When
  // the environment chose the engine, no offer is made and `online_speech` keeps whatever it held.
  if (!settings.speech_engine_from_env)
    settings.online_speech = SpeechAddresses{settings.stt_url, settings.tts_url, settings.service_url};
  const std::string host = "127.0.0.1:" + std::to_string(port);
  settings.stt_url = "ws://" + host + "/transcribe-websocket";
  settings.tts_url = "ws://" + host + "/tts-websocket";
  settings.service_url = "http://" + host;
  settings.speech_engine = "local";
  settings.offline_targets = std::move(targets);
  settings.local_engine = std::move(link);
}

}  // namespace ardeno
