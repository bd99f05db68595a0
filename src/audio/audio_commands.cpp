// The capture commands: argument checks, the worker thread per capture, the table.
#include "audio/audio_commands.h"

#include <string>
#include <system_error>
#include <utility>

#include "audio/capture_worker.h"
#include "audio/thread_name.h"

namespace ardeno::audio {

namespace {

Result<nlohmann::ordered_json> audio_start(const Invocation& call, const std::shared_ptr<AudioState>& shared_state,
                                           const std::shared_ptr<CaptureBackend>& backend) {
  AudioState& state = *shared_state;
  auto source_text = call.string_arg("source");
  if (!source_text) return source_text.error();
  auto source = parse_capture_source(source_text.value());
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

  const std::uint32_t id = state.next_id();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  CaptureRequest request{*source, std::move(options.value()), std::move(pcm.value()), std::move(events.value())};
  std::promise<void> finished;
  std::future<void> finished_word = finished.get_future();
  std::thread worker;
  try {
    worker = std::thread([request = std::move(request), backend, stop, finished = std::move(finished)]() mutable {
      set_current_thread_name(capture_thread_name(request.source));
      run_capture(request, *backend, *stop, steady_clock());
      finished.set_value();
    });
  } catch (const std::system_error& error) {
    return make_error(std::string("spawn capture thread: ") + error.what(), error.code().value());
  }
  state.insert(id, CaptureEntry{std::move(stop), std::move(worker), std::move(finished_word)});
  // A capture never outlives the page that started it: a reloaded page cannot stop it any more.
  call.page().on_end([weak = std::weak_ptr<AudioState>(shared_state), id] {
    if (auto state = weak.lock()) state->stop(id);
  });
  return nlohmann::ordered_json(id);
}

Result<nlohmann::ordered_json> audio_stop(const Invocation& call, AudioState& state) {
  auto id = call.u32_arg("id");
  if (!id) return id.error();
  state.stop(id.value());
  return nlohmann::ordered_json(nullptr);
}

Result<nlohmann::ordered_json> audio_microphones(CaptureBackend& backend) {
  auto microphones = backend.list_microphones();
  if (!microphones) return microphones.error();
  auto list = nlohmann::ordered_json::array();
  for (const auto& info : microphones.value()) list.push_back(to_json(info));
  return nlohmann::ordered_json(list);
}

}  // namespace

void register_audio_commands(ardeno::CommandTable& table, std::shared_ptr<AudioState> state,
                             std::shared_ptr<CaptureBackend> backend) {
  table.add("audio_start", CommandThread::main,
            [state, backend](const Invocation& call) { return audio_start(call, state, backend); });
  table.add("audio_stop", CommandThread::worker, [state](const Invocation& call) { return audio_stop(call, *state); });
  table.add("audio_microphones", CommandThread::worker,
            [backend](const Invocation&) { return audio_microphones(*backend); });
}

}  // namespace ardeno::audio
