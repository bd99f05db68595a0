// Which playback streams a capture of one app records, and the app list of the source picker.
#include "audio/app_stream.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

namespace ardeno::audio {
namespace {

using json = nlohmann::ordered_json;

// Defaults make a playing stream (not corked) with no known pid (0) on sink 0, so each case sets
// only what it is about.
PlaybackStream stream(std::uint32_t index, std::string name, std::string binary, bool corked = false, int pid = 0,
                      std::uint32_t sink = 0) {
  PlaybackStream s;
  s.index = index;
  s.sink = sink;
  s.app_name = std::move(name);
  s.binary = std::move(binary);
  s.corked = corked;
  s.pid = pid;
  return s;
}

const AppIdentity kFirefox{"Firefox", "firefox"};

struct FollowCase {
  const char* what;
  AppIdentity app;
  std::vector<PlaybackStream> streams;
  std::optional<std::uint32_t> current;
  std::optional<std::uint32_t> expected;
};

// Rules traced by the cases. A stream matches when its name is equal, compared exactly, and its
// binary is equal whenever both sides have one, so "firefox-esr" does not match. A current stream
// that is still present stays chosen, even on another sink. Otherwise playing streams beat paused
// ones, and among equals the highest index wins, so 9 beats 5 and 7. If the current index is gone
// and nothing matches, the result is none.
TEST(StreamToFollow, PicksTheAppsStreamAcrossRestartsMovesAndPauses) {
  const std::vector<FollowCase> cases = {
      {"nothing plays", kFirefox, {}, std::nullopt, std::nullopt},
      {"only other apps play",
       kFirefox,
       {stream(3, "Spotify", "spotify"), stream(4, "Firefox", "firefox-esr")},
       std::nullopt,
       std::nullopt},
      {"the app's one stream",
       kFirefox,
       {stream(3, "Spotify", "spotify"), stream(5, "Firefox", "firefox")},
       std::nullopt,
       5},
      {"a stream restarted (next video): the new one", kFirefox, {stream(9, "Firefox", "firefox")}, 5, 9},
      {"the followed stream is kept while a newer one starts",
       kFirefox,
       {stream(5, "Firefox", "firefox"), stream(9, "Firefox", "firefox")},
       5,
       5},
      {"the followed stream is kept when it moved to another device",
       kFirefox,
       {stream(5, "Firefox", "firefox", false, 0, 2)},
       5,
       5},
      {"a playing stream before a newer paused one",
       kFirefox,
       {stream(5, "Firefox", "firefox"), stream(9, "Firefox", "firefox", true)},
       std::nullopt,
       5},
      {"the newest of several playing",
       kFirefox,
       {stream(9, "Firefox", "firefox"), stream(5, "Firefox", "firefox"), stream(7, "Firefox", "firefox")},
       std::nullopt,
       9},
      {"only paused streams: the newest",
       kFirefox,
       {stream(5, "Firefox", "firefox", true), stream(9, "Firefox", "firefox", true)},
       std::nullopt,
       9},
      {"same player, other name: another app",
       AppIdentity{"Lecture", "paplay"},
       {stream(5, "Music", "paplay"), stream(6, "Lecture", "paplay")},
       std::nullopt,
       6},
      {"same player, other name, while following",
       AppIdentity{"Lecture", "paplay"},
       {stream(5, "Music", "paplay")},
       6,
       std::nullopt},
      {"a choice saved without a binary finds the app",
       AppIdentity{"Firefox", ""},
       {stream(5, "Firefox", "firefox")},
       std::nullopt,
       5},
      {"a stream without a binary matches by name", kFirefox, {stream(5, "Firefox", "")}, std::nullopt, 5},
      {"names compare exactly", kFirefox, {stream(5, "firefox", "firefox")}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen = stream_to_follow(c.app, c.streams, c.current);
    EXPECT_EQ(chosen ? std::optional(chosen->index) : std::nullopt, c.expected) << c.what;
  }
}

TEST(ListApps, OneEntryPerAppInOrderOfAppearanceWithoutNamelessOrOwnStreams) {
  const int own = 4242;
  const std::vector<PlaybackStream> streams = {
      stream(12, "Firefox", "firefox"),
      stream(10, "Spotify", "spotify"),
      stream(11, "", "pw-play"),                             // nameless: nothing to show
      stream(13, "Firefox", "firefox"),                      // a second tab of the same app
      stream(14, "WebKit", "WebKitWebProcess", false, own),  // our own read-aloud
      stream(15, "Music", "paplay"),
      stream(16, "Lecture", "paplay"),
  };
  std::vector<PlaybackStream> with_icons = streams;
  with_icons[0].icon_name = "";
  with_icons[3].icon_name = "firefox";
  // The predicate marks pid 4242 as this program's own, so stream 14 is left out.
  const auto apps = list_apps(with_icons, [&](int pid) { return pid == own; });
  std::vector<std::string> names;
  for (const auto& app : apps) names.push_back(app.identity.name);
  // Apps come out by their lowest stream index, not vector position: the app with stream 10
  // precedes the one with 12 and 13. Stream 11 has no name and is skipped. The same binary under
  // two names gives two apps.
  EXPECT_EQ(names, (std::vector<std::string>{"Spotify", "Firefox", "Music", "Lecture"}));
  // The icon comes from whichever of the app's streams names one.
  EXPECT_EQ(apps[1].icon_name, "firefox");
  EXPECT_EQ(apps[2].identity, (AppIdentity{"Music", "paplay"}));
}

TEST(OthersStreams, DropsOnlyStreamsOfOwnProcessesAndKeepsThoseWithoutPid) {
  // A pid of 0 is unknown and is kept; only pids the predicate claims are dropped.
  const auto kept =
      others_streams({stream(1, "A", "a", false, 10), stream(2, "B", "b", false, 0), stream(3, "C", "c", false, 11)},
                     [](int pid) { return pid == 10; });
  std::set<std::uint32_t> indices;
  for (const auto& s : kept) indices.insert(s.index);
  EXPECT_EQ(indices, (std::set<std::uint32_t>{2, 3}));
}

TEST(AppIdentityJson, ParsesThePagesRecordAndRefusesBadOnes) {
  struct Case {
    json record;
    std::optional<AppIdentity> expected;
  };
  // The name must be a non-empty string. The binary may be absent or null, which both give an
  // empty binary, but any other non-string type fails. So does a record that is not an object.
  const std::vector<Case> cases = {
      {{{"name", "Firefox"}, {"binary", "firefox"}}, AppIdentity{"Firefox", "firefox"}},
      {{{"name", "Firefox"}, {"binary", nullptr}}, AppIdentity{"Firefox", ""}},
      {{{"name", "Firefox"}}, AppIdentity{"Firefox", ""}},
      {{{"name", ""}}, std::nullopt},
      {{{"binary", "firefox"}}, std::nullopt},
      {{{"name", 3}}, std::nullopt},
      {{{"name", "Firefox"}, {"binary", 3}}, std::nullopt},
      {json("Firefox"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = parse_app_identity(c.record);
    EXPECT_EQ(parsed.ok() ? std::optional(parsed.value()) : std::nullopt, c.expected) << c.record.dump();
  }
  // An empty binary is written as null, and with nullopt as the second argument the icon is null
  // whatever icon name the entry holds.
  EXPECT_EQ(to_json(AppEntry{{"Music", ""}, "audio-x-generic"}, std::nullopt).dump(),
            R"({"name":"Music","binary":null,"icon":null})");
}

TEST(RunsBelow, FindsThisProcessAndItsChildrenButNotItsParent) {
  const int self = static_cast<int>(::getpid());
  // runs_below holds for the process itself and for its children, but not for its parent or for
  // pid 1.
  EXPECT_TRUE(runs_below(self, self));
  EXPECT_FALSE(runs_below(static_cast<int>(::getppid()), self));
  EXPECT_FALSE(runs_below(1, self));
  // The child pauses until killed, so it is alive while checked; it is then killed and reaped so
  // no process is left behind.
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(runs_below(child, self));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace ardeno::audio
