// Matching playback streams to apps.
#include "audio/app_stream.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ardeno::audio {

// App {"Firefox", ""} matches stream {"Firefox", "firefox"}, but app {"Firefox", "firefox"} does
// not match {"Firefox", "firefox-bin"}. An app with an empty name never matches.
bool belongs_to(const AppIdentity& app, const PlaybackStream& stream) {
  if (app.name.empty() || stream.app_name != app.name) return false;
  return app.binary.empty() || stream.binary.empty() || stream.binary == app.binary;
}

// One pass finds the highest index overall and the highest index not corked. With stream 3 playing
// and stream 7 paused, 3 is chosen; with both paused, 7 is.
std::optional<PlaybackStream> stream_to_follow(const AppIdentity& app, const std::vector<PlaybackStream>& streams,
                                               std::optional<std::uint32_t> current) {
  std::optional<PlaybackStream> newest, newest_playing;
  for (const auto& stream : streams) {
    if (!belongs_to(app, stream)) continue;
    // The current stream wins whenever it is still listed, corked or not, so a pause does not move
    // the capture to another stream.
    if (current && stream.index == *current) return stream;
    if (!newest || stream.index > newest->index) newest = stream;
    if (!stream.corked && (!newest_playing || stream.index > newest_playing->index)) newest_playing = stream;
  }
  return newest_playing ? newest_playing : newest;
}

std::vector<PlaybackStream> others_streams(std::vector<PlaybackStream> streams, const OwnProcess& is_own) {
  // A stream with pid 0 is always kept; is_own is never asked about it.
  std::erase_if(streams, [&](const PlaybackStream& stream) { return stream.pid > 0 && is_own(stream.pid); });
  return streams;
}

std::vector<AppEntry> list_apps(const std::vector<PlaybackStream>& streams, const OwnProcess& is_own) {
  std::vector<PlaybackStream> sorted = others_streams(streams, is_own);
  // Indices grow with each new stream, so sorting by index gives the order of first appearance.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
  std::vector<AppEntry> apps;
  for (const auto& stream : sorted) {
    if (stream.app_name.empty()) continue;
    // Matching against the entry's identity lets streams 2 {"Player", ""} and 5 {"Player", "mpv"}
    // share one entry, whose binary then becomes "mpv".
    auto known = std::find_if(apps.begin(), apps.end(),
                              [&](const AppEntry& entry) { return belongs_to(entry.identity, stream); });
    if (known == apps.end()) {
      apps.push_back(AppEntry{AppIdentity{stream.app_name, stream.binary}, stream.icon_name});
    } else {
      if (known->identity.binary.empty()) known->identity.binary = stream.binary;
      if (known->icon_name.empty()) known->icon_name = stream.icon_name;
    }
  }
  return apps;
}

// An absent or null binary leaves it empty, which belongs_to treats as matching any executable.
Result<AppIdentity> parse_app_identity(const nlohmann::ordered_json& record) {
  if (!record.is_object()) return make_error("expected an object");
  auto name = record.find("name");
  if (name == record.end() || !name->is_string() || name->get<std::string>().empty())
    return make_error("field `name` expected a non-empty string");
  AppIdentity app{name->get<std::string>(), {}};
  auto binary = record.find("binary");
  if (binary != record.end() && !binary->is_null()) {
    if (!binary->is_string()) return make_error("field `binary` expected a string or null");
    app.binary = binary->get<std::string>();
  }
  return app;
}

nlohmann::ordered_json to_json(const AppEntry& entry, const std::optional<std::string>& icon) {
  nlohmann::ordered_json json;
  json["name"] = entry.identity.name;
  // An empty binary goes out as null, the form parse_app_identity reads back as empty.
  json["binary"] =
      entry.identity.binary.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(entry.identity.binary);
  json["icon"] = icon ? nlohmann::ordered_json(*icon) : nlohmann::ordered_json(nullptr);
  return json;
}

namespace {

// The parent of `pid` from /proc/<pid>/stat, or 0.
int parent_of(int pid) {
  // An unreadable file, such as that of a process that has ended, gives 0, which ends runs_below's
  // walk.
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(file, line)) return 0;
  // The command name in parentheses may hold spaces; the fields after its last ')' are plain.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  int parent = 0;
  // After the ')' come the state and then the parent's pid; if the read fails, parent stays 0.
  rest >> state >> parent;
  return parent;
}

}  // namespace

// If 500's parent is 400 and 400's parent is 1, runs_below(500, 400) is true on the second step.
// An ancestor of 1 or 0 never matches, because the walk stops before pid 1.
bool runs_below(int pid, int ancestor) {
  // Process trees are shallow; the bound only guards against a loop in a racing /proc.
  for (int depth = 0; pid > 1 && depth < 64; ++depth) {
    if (pid == ancestor) return true;
    pid = parent_of(pid);
  }
  return false;
}

}  // namespace ardeno::audio
