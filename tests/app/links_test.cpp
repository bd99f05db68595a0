// Deep links, the opener and fetch allow-lists, single instance hand-over.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "app/deep_links.h"
#include "app/link_policy.h"
#include "app/preferred_languages.h"
#include "app/single_instance.h"
#include "app/url.h"

namespace ardeno {
namespace {

// Exactly one argument after the program name, and it must use the given scheme. The scheme
// matches without regard to case and without needing "//". "ardenox" fails, so the whole scheme
// must match. A second link makes the result nullopt.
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

// Only "installed" and "store" register as the link handler, each through its own kind of entry. A
// portable copy and a build tree (nullopt) register nothing.
TEST(LinkHandlerTest, OnlyInstalledAndPackagedCopiesTakeTheLinksOver) {
  const std::pair<std::optional<std::string>, LinkHandlerRegistration> cases[] = {
      {"installed", LinkHandlerRegistration::own_entry},
      {"store", LinkHandlerRegistration::package_entry},
      {"portable", LinkHandlerRegistration::none},
      {std::nullopt, LinkHandlerRegistration::none},  // a build tree: "development build"
  };
  for (const auto& [kind, registration] : cases)
    EXPECT_EQ(link_handler_registration(kind), registration) << kind.value_or("development build");
}

// Checks that the file itself is compared, not the spelling of its path. A ".." detour and a
// symlink both lead to the program. Another file, no path, or a path that does not exist are not
// the program.
TEST(LinkHandlerTest, RecognisesItselfAsTheHandlerHoweverThePathIsSpelled) {
  namespace fs = std::filesystem;
  // The pid in the folder name keeps parallel runs from sharing files.
  const fs::path folder = fs::path(::testing::TempDir()) / ("ardeno-handler-" + std::to_string(::getpid()));
  fs::create_directories(folder / "bin");
  const fs::path program = folder / "bin" / "ardeno";
  { std::ofstream(program) << "#!/bin/sh\n"; }
  fs::create_symlink(program, folder / "ardeno-link");
  { std::ofstream(folder / "other") << "#!/bin/sh\n"; }
  EXPECT_TRUE(is_this_program(program, program));
  EXPECT_TRUE(is_this_program(folder / "bin" / ".." / "bin" / "ardeno", program));
  EXPECT_TRUE(is_this_program(folder / "ardeno-link", program));
  EXPECT_FALSE(is_this_program(folder / "other", program));
  EXPECT_FALSE(is_this_program(std::nullopt, program));
  EXPECT_FALSE(is_this_program(folder / "missing", program));
  fs::remove_all(folder);
}

// Allowed: http and https with a host, mailto and tel with content, the two Windows schemes, and
// appstream only for the app's own id with nothing after it. Refused: file, script schemes, the
// app's own scheme, and empty addresses.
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
  // Only the sound and microphone-privacy pages map to a SettingsPage. Any other settings page
  // gives nullopt.
  EXPECT_EQ(windows_settings_page("ms-settings:sound"), SettingsPage::sound);
  EXPECT_EQ(windows_settings_page("ms-settings:privacy-microphone"), SettingsPage::microphone_privacy);
  EXPECT_EQ(windows_settings_page("ms-settings:display"), std::nullopt);
}

// A fetch is allowed only to the exact origin of service_url. Host case does not matter. A longer
// host, another port, http in place of https, or user info in the URL are refused. A loopback http
// service is allowed on its own port only.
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

// With the local engine running and the online service offered beside it, both key origins may be
// fetched. Only the engine's own origin counts as going to the local engine. After local_engine is
// reset, even that address no longer counts.
TEST(HttpFetchPolicyTest, BesideTheLocalEngineTheOnlineKeyServiceIsReachableButNeverSignedFor) {
  struct NoLink final : LocalEngineLink {
    // Never asked to sign here. Its presence is all that goes_to_local_engine needs.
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

// Precedence shown: LC_ALL, then LC_MESSAGES, then LANG. LANGUAGE supplies an ordered list, but it
// is ignored when the locale is C. The codeset and any @modifier are dropped and "_" becomes "-".
// With nothing set, the answer is en-US.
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
  // The scheme and host are lowercased. origin() keeps a port that is not the default.
  const auto url = parse_url("WSS://Stt.Example.com:8443/path?q");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->origin(), "wss://stt.example.com:8443");
  EXPECT_FALSE(url->is_loopback_host());
  EXPECT_TRUE(parse_url("http://127.0.0.1:1/")->is_loopback_host());
  EXPECT_TRUE(parse_url("http://[::1]/")->is_loopback_host());
  EXPECT_FALSE(parse_url("http://127.0.0.1.evil.com/")->is_loopback_host());
  // Parsing refuses a port above 65535, text with no colon, and a scheme starting with a digit.
  EXPECT_FALSE(parse_url("http://host:99999/"));
  EXPECT_FALSE(parse_url("no-colon"));
  EXPECT_FALSE(parse_url("1http://x"));
}

// A private runtime folder, so the copies of one test meet only each other.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points XDG_RUNTIME_DIR at the private folder, so the socket that acquire makes lands there
    // rather than in the user's real runtime folder.
    std::filesystem::create_directories(runtime_);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(runtime_); }

  // Reads one connection the way the main loop does: only when the socket is readable.
  static std::optional<HandOver> read_whole(HandOverConnection& connection) {
    for (;;) {
      pollfd ready{connection.fd(), POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) return std::nullopt;
      const auto progress = connection.read_available();
      if (progress == HandOverConnection::Progress::done) return connection.hand_over();
      if (progress == HandOverConnection::Progress::failed) return std::nullopt;
    }
  }

  // The pid keeps concurrent runs of the test binary in separate folders.
  const std::string runtime_ = ::testing::TempDir() + "ardeno-si-" + std::to_string(::getpid());
  const std::string identifier_ = "app.ardeno.test";
};

// The second copy must end as handed_over, and the first must receive its argv and cwd. Bytes that
// are not valid UTF-8 arrive as U+FFFD (EF BF BD). The truncated two-byte sequence becomes a
// single replacement.
TEST_F(SingleInstanceTest, SecondCopyHandsItsArgumentsToTheFirstWithBadBytesReplaced) {
  struct Case {
    HandOver sent;
    HandOver received;
  };
  const Case cases[] = {
      {{{"ardeno", "ardeno://open"}, "/home"}, {{"ardeno", "ardeno://open"}, "/home"}},
      {{{"ardeno", "ardeno://open\xff"}, "/home"}, {{"ardeno", "ardeno://open\xEF\xBF\xBD"}, "/home"}},
      {{{"ardeno"}, "/tmp/caf\xe9/x"}, {{"ardeno"}, "/tmp/caf\xEF\xBF\xBD/x"}},
      {{{"ardeno", "\xe2\x82"}, "/"}, {{"ardeno", "\xEF\xBF\xBD"}, "/"}},
  };
  auto first = SingleInstance::acquire(identifier_, {{"ardeno"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_EQ(first.value().role(), SingleInstance::Role::primary);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.argv.back());
    std::optional<HandOver> received;
    // The primary accepts and reads on its own thread, while this thread runs the second acquire
    // that connects and sends. The join comes after acquire returns.
    std::thread reader([&] {
      pollfd ready{first.value().listen_fd(), POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) return;
      if (auto connection = first.value().accept_connection()) received = read_whole(*connection);
    });
    auto second = SingleInstance::acquire(identifier_, c.sent);
    reader.join();
    ASSERT_TRUE(second.ok()) << second.error().text;
    EXPECT_EQ(second.value().role(), SingleInstance::Role::handed_over);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(received->argv, c.received.argv);
    EXPECT_EQ(received->cwd, c.received.cwd);
  }
}

// Connects a raw socket to the primary. read_available must return at once: waiting when nothing
// has arrived, waiting after a 5-byte prefix, and done once the rest arrives.
TEST_F(SingleInstanceTest, APeerThatSendsSlowlyOrNothingNeverMakesTheReaderWait) {
  auto first = SingleInstance::acquire(identifier_, {{"ardeno"}, "/"});
  ASSERT_TRUE(first.ok()) << first.error().text;
  const sockaddr_un address = [&] {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies the primary's socket path into sun_path, cut to fit the field.
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", first.value().address().c_str());
    return a;
  }();
  UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(::connect(peer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  pollfd ready{first.value().listen_fd(), POLLIN, 0};
  ASSERT_GT(::poll(&ready, 1, 10000), 0);
  auto connection = first.value().accept_connection();
  ASSERT_TRUE(connection.has_value());

  // Nothing sent yet, then half a hand-over: each read takes what is there and returns at once.
  const std::string whole = encode_hand_over({{"ardeno", "ardeno://late"}, "/"});
  // Nothing has been written yet, yet the read still returns at once.
  EXPECT_EQ(connection->read_available(), HandOverConnection::Progress::waiting);
  // Five bytes make only a prefix of the encoded hand-over.
  ASSERT_EQ(::write(peer.get(), whole.data(), 5), 5);
  pollfd part{connection->fd(), POLLIN, 0};
  ASSERT_GT(::poll(&part, 1, 10000), 0);
  EXPECT_EQ(connection->read_available(), HandOverConnection::Progress::waiting);

  ASSERT_EQ(::write(peer.get(), whole.data() + 5, whole.size() - 5), static_cast<ssize_t>(whole.size() - 5));
  const auto received = read_whole(*connection);
  ASSERT_TRUE(received.has_value());
  EXPECT_EQ(received->argv, (std::vector<std::string>{"ardeno", "ardeno://late"}));
}

// Runs only as root. With XDG_RUNTIME_DIR unset, acquire uses the abstract name
// "<identifier>-<uid>.sock". A child running as another uid binds that name first. acquire must
// then fail with "another user" and send that listener nothing.
TEST_F(SingleInstanceTest, AnotherUsersListenerOnTheAbstractNameGetsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ::unsetenv("XDG_RUNTIME_DIR");  // the abstract name, which any user could take first
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = identifier_ + "-" + std::to_string(::getuid()) + ".sock";
  // sun_path[0] stays zero from the {} initialiser, which marks the name as abstract. The length
  // counts only the bytes used, with no trailing NUL.
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    // Another user listens on the name; its exit code is the number of bytes it was sent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(listener, 1) != 0)
      ::_exit(251);
    (void)!::write(ready[1], "x", 1);
    pollfd incoming{listener, POLLIN, 0};
    // If no one connects within 5 s, the child exits with 0, meaning zero bytes.
    if (::poll(&incoming, 1, 5000) <= 0) ::_exit(0);
    const int connection = ::accept(listener, nullptr, nullptr);
    std::size_t got = 0;
    char buffer[4096];
    // Keeps reading while more data arrives within 2 s of the last read.
    for (pollfd more{connection, POLLIN, 0}; ::poll(&more, 1, 2000) > 0;) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::_exit(static_cast<int>(std::min<std::size_t>(got, 249)));
  }
  ASSERT_GT(squatter, 0);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);

  auto copy = SingleInstance::acquire(identifier_, {{"ardeno", "ardeno://secret"}, "/home"});
  int status = 0;
  ASSERT_EQ(::waitpid(squatter, &status, 0), squatter);
  ASSERT_TRUE(WIFEXITED(status));
  // Zero means the listener received no bytes, whether or not acquire connected to it.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bytes the other user's listener received";
  ASSERT_FALSE(copy.ok()) << "a copy must not count as handed over to another user";
  EXPECT_NE(copy.error().text.find("another user"), std::string::npos) << copy.error().text;
}

// Decoding refuses empty text, an argv holding non-strings, and an array. An encode and decode
// round trip keeps a newline inside an argument.
TEST_F(SingleInstanceTest, HandOverTextRejectsMalformedInput) {
  EXPECT_FALSE(decode_hand_over("").has_value());
  EXPECT_FALSE(decode_hand_over("{\"argv\":[1]}").has_value());
  EXPECT_FALSE(decode_hand_over("[]").has_value());
  const auto round = decode_hand_over(encode_hand_over({{"a", "b\nc"}, "/x"}));
  ASSERT_TRUE(round);
  EXPECT_EQ(round->argv[1], "b\nc");
}

}  // namespace
}  // namespace ardeno
