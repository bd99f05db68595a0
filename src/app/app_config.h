#pragma once
// The compiled-in configuration and the service addresses read once at start-up.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/local_engine_link.h"
#include "app/result.h"
#include "app/version.h"
#include "app/window_definition.h"

namespace ardeno {

inline constexpr std::string_view kProductName = "Ardeno";
inline constexpr std::string_view kIdentifier = "app.ardeno.desktop";
inline constexpr std::string_view kEdition = "linux";
inline constexpr std::string_view kDeepLinkScheme = "ardeno";
inline constexpr std::string_view kCapability = "ardeno-desktop";
// Kept for the Windows webview backend; every window must carry exactly this string.
inline constexpr std::string_view kBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --disable-background-timer-throttling "
    "--disable-renderer-backgrounding --disable-backgrounding-occluded-windows";
inline constexpr std::array<std::string_view, 5> kBundleIcons = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
// Scheme our own pages are served from (the deep-link scheme is a different one).
inline constexpr std::string_view kPageScheme = "ardeno-ui";
inline constexpr std::string_view kPageHost = "app";

const std::vector<WindowDefinition>& window_definitions();
const WindowDefinition* find_window_definition(std::string_view label);

// Window operations the pages may ask of the shell (the capability's list).
bool capability_allows_window_op(std::string_view op);

// Where the online service answers: its speech sockets and its key service.
struct SpeechAddresses {
  std::string stt_url;
  std::string tts_url;
  std::string service_url;
};

struct ServiceSettings {
  std::string stt_url;                       // speech-to-text WebSocket
  std::string tts_url;                       // text-to-speech WebSocket
  std::string service_url;                   // key service base address
  std::string update_url;                    // update host base address
  std::string update_pubkey;                 // minisign public key that signs updates
  std::string web_host;                      // the maker's web host, for the link opener
  std::string speech_engine = "online";      // "local" (ardeno-speech) or "online"
  std::vector<std::string> offline_targets;  // translation targets the local engine offers
  // How the page's key requests reach the local engine (signed by the host; the page never
  // sees the engine's secret); none while the online service captions.
  std::shared_ptr<LocalEngineLink> local_engine;
  // ARDENO_SPEECH or service addresses in the environment decided the engine: no other is offered.
  bool speech_engine_from_env = false;
  // The online service, offered beside the local engine when the environment chose neither.
  std::optional<SpeechAddresses> online_speech;
  // The Debian package the local engine could not start without; the page names it.
  std::string local_engine_missing;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Compiled-in defaults overridden by ARDENO_* variables; secure schemes unless the host is loopback.
Result<ServiceSettings> load_service_settings(const EnvLookup& env);

std::string content_security_policy(const ServiceSettings& settings);

// Points the speech, text-to-speech and key-service addresses at the local engine on loopback;
// unless the environment chose the engine, the online addresses stay on offer as `online_speech`.
void use_local_speech_engine(ServiceSettings& settings, int port, std::vector<std::string> targets,
                             std::shared_ptr<LocalEngineLink> link);

}  // namespace ardeno
