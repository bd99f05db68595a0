// The capture commands: argument checks, the worker thread per capture, the table.
#include "audio/audio_commands.h"

#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "audio/capture_worker.h"
#include "audio/thread_name.h"

namespace ardeno::audio {

namespace {

// The arguments are checked in order (source, options, pcm, events), and the first failure returns
// before any id or thread exists.
Result<nlohmann::ordered_json> audio_start(const Invocation& call, const std::shared_ptr<AudioState>& shared_state,
                                           const std::shared_ptr<CaptureBackend>& backend) {
  AudioState& state = *shared_state;
  auto source_text = call.string_arg("source");
  if (!source_text) return source_text.error();
  auto source = parse_capture_source(source_text.value());
  // For example, a source of "speaker" fails with "unknown variant `speaker`, expected
  // `microphone` or `system`".
  if (!source)
    return call.argument_error("source",
                               "unknown variant `" + source_text.value() + "`, expected `microphone` or `system`");
  auto options_record = call.object_arg("options");
  if (!options_record) return options_record.error();
  auto options = parse_start_options(options_record.value());
  if (!options) return call.argument_error("options", options.error().text);
  auto pcm = call.channel_arg("pcm");
  if (!pcm) return pcm.error();
  auto events = call.channel_arg("events");
  if (!events) return events.error();

  // If the thread fails to start below, this id is never inserted and stays unused.
  const std::uint32_t id = state.next_id();
  // The table entry and the worker share the stop flag, so it lives until both have let go of it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  CaptureRequest request{*source, std::move(options.value()), std::move(pcm.value()), std::move(events.value())};
  // The promise moves into the worker. Its future lets a later stop wait for at most
  // AudioState::kStopWait and detach the thread instead of blocking without end.
  std::promise<void> finished;
  std::future<void> finished_word = finished.get_future();
  std::thread worker;
  try {
    // The lambda is mutable because set_value changes the captured promise. The copied backend
    // pointer keeps the backend alive for as long as the thread runs.
    worker = std::thread([request = std::move(request), backend, stop, finished = std::move(finished)]() mutable {
      set_current_thread_name(capture_thread_name(request.source));
      run_capture(request, *backend, *stop, steady_clock());
      finished.set_value();
    });
  } catch (const std::system_error& error) {
    // std::thread throws system_error when no thread can start; its code becomes the error's
    // number.
    return make_error(std::string("spawn capture thread: ") + error.what(), error.code().value());
  }
  // The entry is added before the id goes back to the page, so any stop the page sends for this id
  // finds it.
  state.insert(id, CaptureEntry{std::move(stop), std::move(worker), std::move(finished_word)});
  // A capture never outlives the page that started it: a reloaded page cannot stop it any more.
  call.page().on_end([weak = std::weak_ptr<AudioState>(shared_state), id] {
    if (auto state = weak.lock()) state->stop(id);
  });
  return nlohmann::ordered_json(id);
}

// An unknown or already stopped id finds nothing to stop, and the answer is still null.
Result<nlohmann::ordered_json> audio_stop(const Invocation& call, AudioState& state) {
  auto id = call.u32_arg("id");
  if (!id) return id.error();
  state.stop(id.value());
  return nlohmann::ordered_json(nullptr);
}

// A backend error goes back unchanged; no microphones answers an empty array.
Result<nlohmann::ordered_json> audio_microphones(CaptureBackend& backend) {
  auto microphones = backend.list_microphones();
  if (!microphones) return microphones.error();
  auto list = nlohmann::ordered_json::array();
  for (const auto& info : microphones.value()) list.push_back(to_json(info));
  return nlohmann::ordered_json(list);
}

// The running app-list watches by id. Ending one joins its thread, outside the lock.
class AppWatches {
 public:
  // Pre-incrementing makes the first id 1.
  std::uint32_t add(std::unique_ptr<AppWatch> watch) {
    std::lock_guard lock(mutex_);
    watches_[++counter_] = std::move(watch);
    return counter_;
  }
  // The watch is moved out under the lock and destroyed when this function returns, after the lock
  // is released. An unknown id does nothing.
  void end(std::uint32_t id) {
    std::unique_ptr<AppWatch> ending;
    {
      std::lock_guard lock(mutex_);
      auto found = watches_.find(id);
      if (found == watches_.end()) return;
      ending = std::move(found->second);
      watches_.erase(found);
    }
  }

 private:
  std::mutex mutex_;
  std::uint32_t counter_ = 0;
  std::map<std::uint32_t, std::unique_ptr<AppWatch>> watches_;
};

// Sends one list with the icons that were found.
void send_apps(ChannelSender& channel, const std::vector<AppEntry>& apps,
               const std::map<std::string, std::string>& icons) {
  // An app whose icon name is empty or was not found gets a null icon.
  auto list = nlohmann::ordered_json::array();
  for (const auto& app : apps) {
    auto icon = icons.find(app.icon_name);
    list.push_back(to_json(app, icon == icons.end() ? std::nullopt : std::optional(icon->second)));
  }
  channel.send_json(list);
}

Result<nlohmann::ordered_json> audio_apps_watch(const Invocation& call, const std::shared_ptr<AppWatches>& watches,
                                                CaptureBackend& backend, const AppIconLookup& icons) {
  auto channel = call.channel_arg("apps");
  if (!channel) return channel.error();
  // The channel and the lookup are copied into the callback, which runs on each change of the
  // list.
  auto watch = backend.watch_apps([channel = channel.value(), icons](const std::vector<AppEntry>& apps) {
    std::vector<std::string> names;
    for (const auto& app : apps)
      if (!app.icon_name.empty()) names.push_back(app.icon_name);
    // Without a lookup, or when no app names an icon, the list is sent at once with no icons.
    if (!icons || names.empty()) return send_apps(*channel, apps, {});
    icons(std::move(names),
          [channel, apps](std::map<std::string, std::string> found) { send_apps(*channel, apps, found); });
  });
  if (!watch) return watch.error();
  const std::uint32_t id = watches->add(std::move(watch.value()));
  // The watch ends with the page. The weak pointer keeps the hook from holding the table alive.
  call.page().on_end([weak = std::weak_ptr<AppWatches>(watches), id] {
    if (auto alive = weak.lock()) alive->end(id);
  });
  return nlohmann::ordered_json(id);
}

}  // namespace

void register_audio_commands(ardeno::CommandTable& table, std::shared_ptr<AudioState> state,
                             std::shared_ptr<CaptureBackend> backend, AppIconLookup icons) {
  // One table serves both audio_apps_watch and audio_apps_unwatch, so an id from one is found by
  // the other.
  auto watches = std::make_shared<AppWatches>();
  table.add("audio_apps_watch", CommandThread::main, [watches, backend, icons](const Invocation& call) {
    return audio_apps_watch(call, watches, *backend, icons);
  });
  table.add("audio_apps_unwatch", CommandThread::worker,
            [watches](const Invocation& call) -> Result<nlohmann::ordered_json> {
              auto id = call.u32_arg("id");
              if (!id) return id.error();
              watches->end(id.value());
              return nlohmann::ordered_json(nullptr);
            });
  table.add("audio_start", CommandThread::main,
            [state, backend](const Invocation& call) { return audio_start(call, state, backend); });
  // Stopping can wait up to AudioState::kStopWait for the capture thread, so audio_stop runs on a
  // worker thread rather than the main one.
  table.add("audio_stop", CommandThread::worker, [state](const Invocation& call) { return audio_stop(call, *state); });
  table.add("audio_microphones", CommandThread::worker,
            [backend](const Invocation&) { return audio_microphones(*backend); });
}

}  // namespace ardeno::audio
