// Watching the playback streams for the source picker's app list.
#include "audio/pulse/app_watch.h"

#include <chrono>
#include <optional>
#include <utility>

#include "audio/pulse/pulse_connection.h"
#include "audio/thread_name.h"

namespace ardeno::audio::pulse {

namespace {

// The longest one turn blocks, which bounds how long a stop takes to be noticed.
constexpr std::chrono::milliseconds kTurn{100};
// A server that is not there is looked for again this often.
constexpr std::chrono::seconds kReconnectInterval{1};

// The flag is a local of run(); run clears this callback before that local goes out of scope.
void mark_changed(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* changed) {
  *static_cast<bool*>(changed) = true;
}

}  // namespace

PulseAppWatch::PulseAppWatch(AppsChanged changed, OwnProcess is_own)
    : changed_(std::move(changed)), is_own_(std::move(is_own)), thread_([this] { run(); }) {}

PulseAppWatch::~PulseAppWatch() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void PulseAppWatch::run() {
  set_current_thread_name("audio-apps");
  std::optional<std::vector<AppEntry>> last;
  // last starts empty, so the first list (even an empty one) is always handed on, and a list equal
  // to the last one is not repeated.
  auto hand_on = [&](std::vector<AppEntry> apps) {
    if (last == apps) return;
    last = apps;
    changed_(apps);
  };
  while (!stop_.load()) {
    auto connection = PulseConnection::connect();
    if (!connection) {
      // No server: an empty list, then kReconnectInterval of sleep cut into kTurn slices (ten
      // turns a second) so that a stop is seen within one of them.
      hand_on({});
      for (auto waited = std::chrono::milliseconds(0); waited < kReconnectInterval && !stop_.load(); waited += kTurn)
        std::this_thread::sleep_for(kTurn);
      continue;
    }
    // Starting as true reads the list once right after each connection.
    bool changed = true;
    pa_context* context = connection.value().context();
    pa_context_set_subscribe_callback(context, mark_changed, &changed);
    // The result is ignored: a refused subscription leaves only the first reading until the
    // connection ends.
    connection.value().complete(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
    while (!stop_.load() && connection.value().connected()) {
      if (changed) {
        changed = false;
        if (auto streams = connection.value().playback_streams()) hand_on(list_apps(streams.value(), is_own_));
      }
      if (!connection.value().iterate_once(kTurn)) break;
    }
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    // The connection was lost rather than stopped: the list empties and the outer loop connects
    // again.
    if (!stop_.load()) hand_on({});
  }
}

}  // namespace ardeno::audio::pulse
