#pragma once
// Apps that play sound, as the capture of one app sees them: which playback streams belong to a
// chosen app, which of them a capture follows, and the list the source picker shows.
//
// An app is known by the pair of its application name and its executable. The process id is
// not part of it: it changes with every restart of the app, and the choice must outlive that.
// The name alone would merge two apps that share a label; the executable alone would merge
// everything run by one interpreter or player (two `paplay` or `python3` streams are different
// apps to the user when their names differ).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/result.h"

namespace ardeno::audio {

struct AppIdentity {
  std::string name;    // application.name, never empty
  std::string binary;  // application.process.binary; empty when the stream does not say

  bool operator==(const AppIdentity&) const = default;
};

// One playback stream of the sound server (a sink input).
struct PlaybackStream {
  std::uint32_t index = 0;  // grows with every new stream
  std::uint32_t sink = 0;   // the output device it plays on
  std::string app_name;
  std::string binary;
  std::string icon_name;  // application.icon_name, may be empty
  int pid = 0;            // 0 when unknown
  bool corked = false;    // paused by its app
};

// Whether `stream` is one of `app`'s. An executable that only one side knows does not count
// against the match, so a choice saved without one still finds the app.
bool belongs_to(const AppIdentity& app, const PlaybackStream& stream);

// The stream a capture of `app` records: the one it records already while that still plays,
// else the app's newest stream that is not paused, else its newest. None when the app plays
// nothing.
std::optional<PlaybackStream> stream_to_follow(const AppIdentity& app, const std::vector<PlaybackStream>& streams,
                                               std::optional<std::uint32_t> current);

// One entry of the source picker's app list.
struct AppEntry {
  AppIdentity identity;
  std::string icon_name;

  bool operator==(const AppEntry&) const = default;
};

// Tells whether a process is this program or one of its children (its web and speech processes).
using OwnProcess = std::function<bool(int pid)>;

// The apps playing sound: one entry per app, in the order their first stream appeared, without
// nameless streams and without this program's own.
std::vector<AppEntry> list_apps(const std::vector<PlaybackStream>& streams, const OwnProcess& is_own);

// Drops this program's own streams.
std::vector<PlaybackStream> others_streams(std::vector<PlaybackStream> streams, const OwnProcess& is_own);

// `{"name", "binary"}` as the page sends it in `app`; a binary may be absent or null.
Result<AppIdentity> parse_app_identity(const nlohmann::ordered_json& record);

// `{"name", "binary", "icon"}`, the icon a `data:` URL or null.
nlohmann::ordered_json to_json(const AppEntry& entry, const std::optional<std::string>& icon);

// True when `pid` is `ancestor` or runs below it, as read from /proc.
bool runs_below(int pid, int ancestor);

}  // namespace ardeno::audio
