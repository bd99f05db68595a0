// One app's sound through the monitor of its playback stream.
#include "audio/pulse/app_capture_stream.h"

#include <utility>

#include "audio/capture_event.h"
#include "audio/end_reason.h"

namespace ardeno::audio::pulse {

AppCaptureStream::AppCaptureStream(PulseConnection&& connection, AppIdentity app, OwnProcess is_own,
                                   std::shared_ptr<ServerLoss> loss)
    : connection_(std::move(connection)), app_(std::move(app)), is_own_(std::move(is_own)), loss_(std::move(loss)) {}

// The recording is dropped first, and the subscribe callback is cleared so the context never calls
// on_event with this object once it is gone; connection_, declared first, is destroyed last.
AppCaptureStream::~AppCaptureStream() {
  record_.reset();
  pa_context_set_subscribe_callback(connection_.context(), nullptr, nullptr);
}

Result<std::unique_ptr<AppCaptureStream>> AppCaptureStream::open(PulseConnection&& connection, AppIdentity app,
                                                                 OwnProcess is_own, std::shared_ptr<ServerLoss> loss) {
  std::unique_ptr<AppCaptureStream> stream(
      new AppCaptureStream(std::move(connection), std::move(app), std::move(is_own), std::move(loss)));
  pa_context* context = stream->connection_.context();
  // The callback is set before subscribing so no change is missed. The raw pointer stays valid
  // because the object lives on the heap, and returning the unique_ptr does not move it.
  pa_context_set_subscribe_callback(context, &AppCaptureStream::on_event, stream.get());
  // On failure the half-built stream is destroyed on return, and its destructor clears the
  // callback again.
  if (!stream->connection_.complete(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)))
    return capture_error(EndReason::start_failed, stream->connection_.error("watch playback streams").text);
  // The first follow runs at once, so an app that already plays is recorded before the first wait.
  stream->follow();
  return stream;
}

// Only a flag is set here; the lookup itself waits for wait_for_data, outside the main loop's
// callback.
void AppCaptureStream::on_event(pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
  // New, changed (moved, paused) or gone: any of them may change which stream is followed.
  if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK_INPUT)
    static_cast<AppCaptureStream*>(self)->look_again_ = true;
}

// told_playing_ starts empty, so this first tell() always sends the current state, playing or not.
void AppCaptureStream::set_notify(Notify notify) {
  notify_ = std::move(notify);
  tell();
}

// Sends only when the state differs from the last one sent: while record_ stays set, only the
// first call sends "playing": true.
void AppCaptureStream::tell() {
  const bool playing = record_ != nullptr;
  if (!notify_ || told_playing_ == playing) return;
  told_playing_ = playing;
  notify_(app_event(playing));
}

void AppCaptureStream::lose_stream() {
  record_.reset();
  followed_.reset();
  look_again_ = true;
}

void AppCaptureStream::follow() {
  look_again_ = false;
  auto streams = connection_.playback_streams();
  if (!streams) return;  // the next change looks again
  // others_streams leaves out this program's own streams before the choice; the index of the
  // stream followed now, if any, is passed along.
  const auto chosen = stream_to_follow(app_, others_streams(std::move(streams.value()), is_own_),
                                       followed_ ? std::optional(followed_->index) : std::nullopt);
  // The same stream on the same device: keep recording it.
  if (chosen && record_ && followed_ && chosen->index == followed_->index && chosen->sink == followed_->sink) return;
  // Any other outcome (another stream, the same one on another device, or none) drops the current
  // recording first.
  record_.reset();
  followed_.reset();
  if (!chosen) return;
  auto sink = connection_.sink_facts(chosen->sink);
  if (!sink) return;
  // The record stream reads the monitor of the device the chosen stream plays on, and the chosen
  // stream's index goes with the request.
  const RecordRequest request{sink.value().monitor_source, app_.name, false, true, chosen->index};
  auto opened = open_record_stream(connection_, request);
  // A stream that ended while it was being opened: the change that ended it looks again.
  if (!opened) return;
  record_ = std::move(opened.value());
  // followed_ is set only after a successful open, so a failed open leaves both empty and waits
  // for the next change.
  followed_ = chosen;
}

void AppCaptureStream::wait_for_data(std::chrono::milliseconds timeout) {
  if (record_) {
    const std::size_t ready = pa_stream_readable_size(record_.get());
    // (size_t)-1 is pa_stream_readable_size's error value and counts as no data, like zero.
    if (ready != static_cast<std::size_t>(-1) && ready > 0) return;
  }
  // Running the loop is what delivers on_event, so look_again_ is checked only after it.
  connection_.iterate_once(timeout);
  // The server ends our recording when the app's stream goes or moves to another device.
  if (record_ && pa_stream_get_state(record_.get()) != PA_STREAM_READY) lose_stream();
  // Following again needs the server; while it is gone, next_packet reports the loss instead.
  if (look_again_ && connection_.connected()) follow();
  tell();
}

Error AppCaptureStream::server_gone() const {
  // Noting the loss lets the backend's next connect wait for the server's return instead of
  // failing at once.
  if (loss_) loss_->note();
  return capture_error(EndReason::device_invalidated,
                       "the sound server went away: " + connection_.error("record from \"" + app_.name + "\"").text);
}

Result<std::optional<Packet>> AppCaptureStream::next_packet() {
  if (!connection_.connected()) return server_gone();
  // With no ready recording there is no packet rather than an error, so the read loop pads silence
  // while the app plays nothing.
  if (!record_ || pa_stream_get_state(record_.get()) != PA_STREAM_READY) return std::optional<Packet>{};
  const void* data = nullptr;
  std::size_t size = 0;
  // A failed peek counts as the followed stream going away, not as a capture failure.
  if (pa_stream_peek(record_.get(), &data, &size) < 0) {
    lose_stream();
    return std::optional<Packet>{};
  }
  if (size == 0) return std::optional<Packet>{};
  // Data with a size but no pointer is a hole in the stream: it becomes a silent packet of that
  // size, with no bytes.
  if (!data) return std::optional<Packet>{Packet{{}, size, true}};
  return std::optional<Packet>{Packet{{static_cast<const std::uint8_t*>(data), size}, size, false}};
}

Result<Unit> AppCaptureStream::release_packet() {
  // A failed drop loses the stream as well; releasing itself never returns an error.
  if (record_ && pa_stream_drop(record_.get()) < 0) lose_stream();
  return Unit{};
}

}  // namespace ardeno::audio::pulse
