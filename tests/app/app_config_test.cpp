// Window set, capability and service address settings.
#include "app/app_config.h"
#include "app/url.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

namespace ardeno {
namespace {

// Builds an EnvLookup from a fixed map. The lambda holds its own copy of the map, so the lookup
// stays valid after the caller's temporary map is gone. A name not in the map yields nullopt, the
// same answer as an unset variable.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    const auto found = values.find(std::string(name));
    return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
}

// Checks every window definition: its label must be unique, lookup by that label must return the
// very entry the list holds, its page must exist as a file under ARDENO_UI_DIR, and its minimum
// size may not exceed its default size.
TEST(WindowDefinitionsTest, EachWindowIsFoundByItsLabelAndShowsAPageTheUiHas) {
  std::set<std::string> labels;
  for (const auto& definition : window_definitions()) {
    // insert(...).second is false when the label was already seen, so a repeated label fails here
    // and the message names it.
    EXPECT_TRUE(labels.insert(definition.label).second) << definition.label;
    // Comparing addresses, not just labels, requires find_window_definition to point into the same
    // storage that window_definitions iterates over.
    EXPECT_EQ(find_window_definition(definition.label), &definition);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(ARDENO_UI_DIR) / definition.page))
        << definition.page;
    EXPECT_LE(definition.min_width, definition.width) << definition.label;
    EXPECT_LE(definition.min_height, definition.height) << definition.label;
    // Timers and sockets of a hidden or covered window keep running at full rate.
    EXPECT_FALSE(definition.background_throttling) << definition.label;
  }
  // "settings" is not among the defined labels, so this checks that an unknown label gives nullptr
  // rather than some fallback window.
  EXPECT_EQ(find_window_definition("settings"), nullptr);
}

TEST(WindowDefinitionsTest, OnlyTheMainWindowExistsAtStartAndItWaitsHiddenForItsPage) {
  std::vector<std::string> at_start;
  for (const auto& definition : window_definitions())
    if (definition.create_at_startup) at_start.push_back(definition.label);
  // Comparing the whole vector checks two things at once: "main" is created at start, and no other
  // window is.
  EXPECT_EQ(at_start, std::vector<std::string>{"main"});
  const auto* main = find_window_definition("main");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->visible);
  EXPECT_TRUE(main->decorations);
  EXPECT_TRUE(main->focus_on_create);
  // Painted before the page's first frame, so it must be opaque.
  ASSERT_TRUE(main->background.has_value());
  // An alpha of 255 is fully opaque.
  EXPECT_EQ(main->background->a, 255);
}

TEST(WindowDefinitionsTest, TheSubtitleWindowFloatsAboveOtherAppsWithoutTakingTheFocus) {
  const auto* overlay = find_window_definition("overlay");
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(overlay->always_on_top);
  EXPECT_FALSE(overlay->decorations);
  EXPECT_FALSE(overlay->focus_on_create);
  EXPECT_TRUE(overlay->skip_taskbar);
  // See-through: no background may paint over the transparency.
  EXPECT_TRUE(overlay->transparent);
  EXPECT_FALSE(overlay->background.has_value());
}

TEST(ServiceSettingsTest, DefaultsAndOverridesRequireSecureSchemesExceptOnLoopback) {
  auto defaults = load_service_settings(env_of({}));
  ASSERT_TRUE(defaults.ok()) << defaults.error().text;
  EXPECT_EQ(defaults.value().stt_url.rfind("wss://", 0), 0u);

  struct Case {
    const char* variable;
    const char* value;
    bool ok;
  };
  const Case cases[] = {
      {"ARDENO_STT_URL", "ws://127.0.0.1:8790/transcribe-websocket", true},
      {"ARDENO_STT_URL", "ws://localhost:8790/transcribe-websocket", true},
      {"ARDENO_STT_URL", "ws://speech.example.com/transcribe-websocket", false},
      {"ARDENO_STT_URL", "wss://speech.example.com/transcribe-websocket", true},
      {"ARDENO_TTS_URL", "https://speech.example.com/tts", false},
      {"ARDENO_SERVICE_URL", "http://127.0.0.1:8790", true},
      {"ARDENO_SERVICE_URL", "http://keys.example.com", false},
      {"ARDENO_SERVICE_URL", "https://keys.example.com", true},
      {"ARDENO_UPDATE_URL", "not a url", false},
      {"ARDENO_UPDATE_URL", "http://[::1]:9000", true},
  };
  for (const auto& c : cases) {
    auto settings = load_service_settings(env_of({{c.variable, c.value}}));
    EXPECT_EQ(settings.ok(), c.ok) << c.variable << "=" << c.value;
    // A refusal must name the variable that caused it, so the user knows which setting to correct.
    if (!c.ok) {
      EXPECT_NE(settings.error().text.find(c.variable), std::string::npos);
    }
  }
  // The update key is taken as given, with no reshaping of its text.
  auto key = load_service_settings(env_of({{"ARDENO_UPDATE_PUBKEY", "RWQabc"}}));
  EXPECT_EQ(key.value().update_pubkey, "RWQabc");
}

TEST(ContentSecurityPolicyTest, DirectivesInOrderWithTheSpeechOrigins) {
  ServiceSettings settings;
  settings.stt_url = "wss://stt.example.com/transcribe-websocket";
  settings.tts_url = "ws://127.0.0.1:8790/tts-websocket";
  EXPECT_EQ(content_security_policy(settings),
            "base-uri 'none'; connect-src 'self' ipc: ardeno-ui://app wss://stt.example.com ws://127.0.0.1:8790; "
            "default-src 'self'; font-src 'self'; frame-ancestors 'none'; img-src 'self' data:; object-src 'none'; "
            "script-src 'self'; style-src 'self' 'unsafe-inline'");
}

// from_env is true when the speech choice came from ARDENO_SPEECH or from an explicit STT or
// service address. ARDENO_UPDATE_URL alone does not count as a speech choice. ARDENO_SPEECH wins
// over an address given beside it.
TEST(ServiceSettingsTest, TheLocalEngineUnlessOnlineIsAskedForOrServiceAddressesAreGiven) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string engine;
    bool from_env;  // then the local engine never offers the online service beside it
  };
  const Case cases[] = {
      {{}, "local", false},
      {{{"ARDENO_SPEECH", "local"}}, "local", true},
      {{{"ARDENO_SPEECH", "online"}}, "online", true},
      {{{"ARDENO_STT_URL", "ws://127.0.0.1:9/transcribe-websocket"}}, "online", true},
      {{{"ARDENO_SERVICE_URL", "http://127.0.0.1:9"}}, "online", true},
      {{{"ARDENO_UPDATE_URL", "http://127.0.0.1:9"}}, "local", false},
      {{{"ARDENO_SPEECH", "local"}, {"ARDENO_STT_URL", "ws://127.0.0.1:9/x"}}, "local", true},
  };
  for (const auto& c : cases) {
    const auto settings = load_service_settings(env_of(c.env));
    ASSERT_TRUE(settings.ok()) << settings.error().text;
    EXPECT_EQ(settings.value().speech_engine, c.engine);
    EXPECT_EQ(settings.value().speech_engine_from_env, c.from_env);
    auto local = settings.value();
    // Port 40123 with no offline targets and no engine link. After the switch, the online service
    // is offered beside the local engine only when the user did not choose the engine through the
    // environment.
    use_local_speech_engine(local, 40123, {}, nullptr);
    EXPECT_EQ(local.online_speech.has_value(), !c.from_env);
  }
  // An ARDENO_SPEECH value other than "local" or "online" is refused, and the message names the
  // variable.
  const auto bad = load_service_settings(env_of({{"ARDENO_SPEECH", "offline"}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text.find("ARDENO_SPEECH"), std::string::npos);
}

TEST(ServiceSettingsTest, TheLocalEngineTakesTheSpeechAndKeyAddressesAndTheirPolicy) {
  // Asked for by name, so the online service is not offered beside it.
  auto settings = load_service_settings(env_of({{"ARDENO_SPEECH", "local"}})).value();
  use_local_speech_engine(settings, 40123, {"es", "ca"}, nullptr);
  EXPECT_EQ(settings.stt_url, "ws://127.0.0.1:40123/transcribe-websocket");
  EXPECT_EQ(settings.tts_url, "ws://127.0.0.1:40123/tts-websocket");
  EXPECT_EQ(settings.service_url, "http://127.0.0.1:40123");
  // The ";" right after the local origin shows that connect-src holds no other speech origin,
  // since the online service is not offered here.
  EXPECT_NE(content_security_policy(settings).find("connect-src 'self' ipc: ardeno-ui://app ws://127.0.0.1:40123;"),
            std::string::npos);
  EXPECT_EQ(settings.offline_targets, (std::vector<std::string>{"es", "ca"}));
}

// The default (online) addresses are saved before the switch. online_speech must carry them
// unchanged.
TEST(ServiceSettingsTest, TheOnlineServiceOfferedBesideTheLocalEngineKeepsItsAddressesAndSockets) {
  auto settings = load_service_settings(env_of({})).value();
  const SpeechAddresses online{settings.stt_url, settings.tts_url, settings.service_url};
  use_local_speech_engine(settings, 40123, {"es"}, nullptr);
  ASSERT_TRUE(settings.online_speech.has_value());
  EXPECT_EQ(settings.online_speech->stt_url, online.stt_url);
  EXPECT_EQ(settings.online_speech->tts_url, online.tts_url);
  EXPECT_EQ(settings.online_speech->service_url, online.service_url);
  // The policy must allow both the online origins and the local engine's origin, so the page can
  // use either engine.
  const auto csp = content_security_policy(settings);
  for (const auto* address : {&online.stt_url, &online.tts_url}) {
    const auto origin = parse_url(*address)->origin();
    // The leading space makes the match start at a token boundary, so the origin cannot be found
    // merely as the tail of some longer entry.
    EXPECT_NE(csp.find(" " + origin), std::string::npos) << origin;
  }
  EXPECT_NE(csp.find(" ws://127.0.0.1:40123"), std::string::npos);
}

}  // namespace
}  // namespace ardeno
