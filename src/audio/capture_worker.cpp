// One capture worker: open through the backend, run the read loop, report the end.
#include "audio/capture_worker.h"

#include "audio/capture_event.h"
#include "audio/read_loop.h"

namespace ardeno::audio {

namespace {

void send_event(ChannelSender& events, const nlohmann::ordered_json& event) {
  events.send_json(event);  // a failed send is ignored
}

}  // namespace

void run_capture(const CaptureRequest& request, CaptureBackend& backend, const std::atomic<bool>& stop,
                 const MonotonicClock& clock) {
  auto opened = backend.open(request.source, request.options);
  if (!opened) {
    send_event(*request.events, ended_event(end_reason_of(opened.error()), opened.error().text));
    return;
  }
  OpenedStream& stream = opened.value();
  send_event(*request.events, started_event(request.source, stream.backend, stream.device, stream.fallback_reason));
  stream.stream->set_notify(
      [events = request.events](const nlohmann::ordered_json& event) { send_event(*events, event); });

  const LoopEnd end = run_read_loop(*stream.stream, stream.padding, stop, *request.pcm, clock);
  stream.stream.reset();  // tear the device down before anything else is said
  if (!end.stopped) send_event(*request.events, ended_event(end.reason, end.detail));
}

}  // namespace ardeno::audio
