// Deep links, the opener and fetch allow-lists, single instance hand-over.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <thread>

#include "app/deep_links.h"
#include "app/link_policy.h"
#include "app/preferred_languages.h"
#include "app/single_instance.h"
#include "app/url.h"

namespace ardeno {
namespace {

TEST(DeepLinksTest, ExactlyOneArgumentOfOurScheme) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{"ardeno", "ardeno://open"}, "ardeno://open"},
      {{"ardeno", "ARDENO:settings?x=1"}, "ARDENO:settings?x=1"},
      {{"ardeno"}, std::nullopt},
      {{"ardeno", "ardeno://open", "ardeno://two"}, std::nullopt},
      {{"ardeno", "https://example.com"}, std::nullopt},
      {{"ardeno", "ardenox://open"}, std::nullopt},
      {{"ardeno", "not a link"}, std::nullopt},
      {{"ardeno", "--flag"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deep_link_from_args(c.argv, "ardeno"), c.link) << c.argv.back();
}

TEST(OpenerPolicyTest, WebMailPhoneAndWindowsSettingsOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://ardeno.app/download", true},
      {"http://example.com/a?b", true},
      {"mailto:help@ardeno.app", true},
      {"tel:+4930123", true},
      {"ms-settings:privacy-microphone", true},
      {"ms-windows-store://pdp/?productid=1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ardeno://open", false},
      {"https://", false},
      {"mailto:", false},
      {"vbscript:x", false},
      {"appstream://app.ardeno.desktop", true},
      {"appstream://org.other.App", false},
      {"appstream://app.ardeno.desktop/../x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
  EXPECT_EQ(windows_settings_page("ms-settings:sound"), SettingsPage::sound);
  EXPECT_EQ(windows_settings_page("ms-settings:privacy-microphone"), SettingsPage::microphone_privacy);
  EXPECT_EQ(windows_settings_page("ms-settings:display"), std::nullopt);
}

TEST(HttpFetchPolicyTest, OnlyTheKeyServiceOrigin) {
  ServiceSettings settings;
  settings.service_url = "https://keys.ardeno.app";
  EXPECT_TRUE(http_fetch_allows("https://keys.ardeno.app/v1/session-key", settings));
  EXPECT_TRUE(http_fetch_allows("https://KEYS.ardeno.app/v1/session-key", settings));
  EXPECT_FALSE(http_fetch_allows("https://keys.ardeno.app.evil.com/v1/session-key", settings));
  EXPECT_FALSE(http_fetch_allows("https://keys.ardeno.app:444/v1/session-key", settings));
  EXPECT_FALSE(http_fetch_allows("http://keys.ardeno.app/v1/session-key", settings));
  EXPECT_FALSE(http_fetch_allows("https://user@keys.ardeno.app/", settings));
  settings.service_url = "http://127.0.0.1:8790";
  EXPECT_TRUE(http_fetch_allows("http://127.0.0.1:8790/v1/session-key", settings));
  EXPECT_FALSE(http_fetch_allows("http://127.0.0.1:8791/v1/session-key", settings));
}

TEST(HttpFetchPolicyTest, BesideTheLocalEngineTheOnlineKeyServiceIsReachableButNeverSignedFor) {
  struct NoLink final : LocalEngineLink {
    Result<Signature> sign_request() override { return make_error("unused"); }
  };
  ServiceSettings settings;
  settings.service_url = "http://127.0.0.1:40123";
  settings.local_engine = std::make_shared<NoLink>();
  settings.online_speech =
      SpeechAddresses{"wss://stt.example.com/x", "wss://tts.example.com/x", "https://keys.ardeno.app"};
  struct Case {
    const char* url;
    bool allowed;
    bool signed_for_engine;
  };
  const Case cases[] = {
      {"http://127.0.0.1:40123/v1/session-key", true, true},
      {"https://keys.ardeno.app/v1/session-key", true, false},
      {"https://keys.ardeno.app.evil.com/v1/session-key", false, false},
      {"http://127.0.0.1:40124/v1/session-key", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http_fetch_allows(c.url, settings), c.allowed) << c.url;
    EXPECT_EQ(goes_to_local_engine(c.url, settings), c.signed_for_engine) << c.url;
  }
  settings.local_engine.reset();
  EXPECT_FALSE(goes_to_local_engine("http://127.0.0.1:40123/v1/session-key", settings));
}

TEST(PreferredLanguagesTest, FollowsTheSystemSettingsInOrder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
      {{{"LANGUAGE", "fr_CA:fr:en"}, {"LANG", "fr_CA.UTF-8"}}, {"fr-CA", "fr", "en"}},
      {{{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "en_US"}}, {"ja-JP"}},
      {{{"LC_MESSAGES", "pt_BR"}, {"LANG", "en_US"}}, {"pt-BR"}},
      {{{"LANGUAGE", "de"}, {"LANG", "C"}}, {"en-US"}},  // LANGUAGE means nothing under C
      {{{"LANG", "sr_RS@latin"}}, {"sr-RS"}},
      {{}, {"en-US"}},
  };
  for (const auto& c : cases) {
    const auto env = c.env;
    EXPECT_EQ(preferred_languages([env](std::string_view name) -> std::optional<std::string> {
                const auto found = env.find(std::string(name));
                return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
              }),
              c.tags);
  }
}

TEST(UrlTest, ParsesWhatTheAllowListsNeed) {
  const auto url = parse_url("WSS://Stt.Example.com:8443/path?q");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->origin(), "wss://stt.example.com:8443");
  EXPECT_FALSE(url->is_loopback_host());
  EXPECT_TRUE(parse_url("http://127.0.0.1:1/")->is_loopback_host());
  EXPECT_TRUE(parse_url("http://[::1]/")->is_loopback_host());
  EXPECT_FALSE(parse_url("http://127.0.0.1.evil.com/")->is_loopback_host());
  EXPECT_FALSE(parse_url("http://host:99999/"));
  EXPECT_FALSE(parse_url("no-colon"));
  EXPECT_FALSE(parse_url("1http://x"));
}

TEST(SingleInstanceTest, SecondCopyHandsItsArgumentsToTheFirst) {
  const std::string runtime = ::testing::TempDir() + "ardeno-si-" + std::to_string(::getpid());
  std::filesystem::create_directories(runtime);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string identifier = "app.ardeno.test";
  auto first = SingleInstance::acquire(identifier, {{"ardeno"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_EQ(first.value().role(), SingleInstance::Role::primary);

  std::optional<HandOver> received;
  std::thread reader([&] {
    pollfd ready{first.value().listen_fd(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) > 0) received = first.value().accept_one();
  });
  auto second = SingleInstance::acquire(identifier, {{"ardeno", "ardeno://open"}, "/home"});
  reader.join();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.value().role(), SingleInstance::Role::handed_over);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->argv, (std::vector<std::string>{"ardeno", "ardeno://open"}));
  EXPECT_EQ(received->cwd, "/home");
  std::filesystem::remove_all(runtime);
}

TEST(SingleInstanceTest, HandOverTextRejectsMalformedInput) {
  EXPECT_FALSE(decode_hand_over("").has_value());
  EXPECT_FALSE(decode_hand_over("{\"argv\":[1]}").has_value());
  EXPECT_FALSE(decode_hand_over("[]").has_value());
  const auto round = decode_hand_over(encode_hand_over({{"a", "b\nc"}, "/x"}));
  ASSERT_TRUE(round);
  EXPECT_EQ(round->argv[1], "b\nc");
}

}  // namespace
}  // namespace ardeno
