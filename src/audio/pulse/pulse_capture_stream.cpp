// One PulseAudio record stream converted to 16 kHz mono s16le.
#include "audio/pulse/pulse_capture_stream.h"

#include <utility>

#include "audio/end_reason.h"

namespace ardeno::audio::pulse {

namespace {

constexpr pa_sample_spec kStreamFormat{PA_SAMPLE_S16LE, 16000, 1};
constexpr std::uint32_t kBytesPerMillisecond = 32;
// The server hands data over every 20 ms. Its buffer keeps its own (large) default: some
// sources deliver in blocks of seconds, and a short buffer would silently drop their audio.
constexpr std::uint32_t kFragmentBytes = 20 * kBytesPerMillisecond;

bool device_gone(int pulse_error) { return pulse_error == PA_ERR_NOENTITY || pulse_error == PA_ERR_KILLED; }

}  // namespace

EndReason classify_start_error(int pulse_error) {
  if (pulse_error == PA_ERR_ACCESS) return EndReason::permission_denied;
  if (device_gone(pulse_error)) return EndReason::device_invalidated;
  return EndReason::start_failed;
}

PulseCaptureStream::PulseCaptureStream(PulseConnection&& connection, std::unique_ptr<DeviceWatch>&& watch,
                                       StreamPtr stream, std::string source, std::shared_ptr<ServerLoss> loss)
    : connection_(std::move(connection)),
      watch_(std::move(watch)),
      stream_(std::move(stream)),
      source_(std::move(source)),
      loss_(std::move(loss)) {}

Result<StreamPtr> open_record_stream(PulseConnection& connection, const RecordRequest& request) {
  auto fail = [&](std::string_view operation) {
    Error error = connection.error(operation);
    return capture_error(classify_start_error(error.code), std::move(error.text));
  };

  ProplistPtr properties(pa_proplist_new());
  pa_proplist_sets(properties.get(), PA_PROP_MEDIA_NAME, request.stream_name.c_str());
  // Echo cancellation without the phone role, which would lower other sound.
  if (request.echo_cancel) pa_proplist_sets(properties.get(), PA_PROP_FILTER_WANT, "echo-cancel");

  StreamPtr stream(pa_stream_new_with_proplist(connection.context(), request.stream_name.c_str(), &kStreamFormat,
                                               nullptr, properties.get()));
  if (!stream) return fail("create the record stream");
  if (request.monitor_stream && pa_stream_set_monitor_stream(stream.get(), *request.monitor_stream) < 0)
    return fail("choose playback stream #" + std::to_string(*request.monitor_stream));

  pa_buffer_attr buffer{};
  buffer.fragsize = kFragmentBytes;
  buffer.maxlength = buffer.tlength = buffer.prebuf = buffer.minreq = static_cast<std::uint32_t>(-1);
  // A loopback of a silent output may let the output sleep: the read loop pads the silence.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                    (request.monitor ? PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND : 0));
  const std::string operation = "record from \"" + request.source + "\"";
  if (pa_stream_connect_record(stream.get(), request.source.c_str(), &buffer, flags) < 0) return fail(operation);

  const bool settled = connection.run_until([&] {
    const pa_stream_state_t state = pa_stream_get_state(stream.get());
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
  });
  if (!settled) return capture_error(EndReason::start_failed, operation + ": the sound server did not answer");
  if (pa_stream_get_state(stream.get()) != PA_STREAM_READY) return fail(operation);
  return stream;
}

Result<std::unique_ptr<PulseCaptureStream>> PulseCaptureStream::open(PulseConnection&& connection,
                                                                     std::unique_ptr<DeviceWatch>&& watch,
                                                                     const RecordRequest& request,
                                                                     std::shared_ptr<ServerLoss> loss) {
  auto stream = open_record_stream(connection, request);
  if (!stream) return stream.error();
  return std::unique_ptr<PulseCaptureStream>(new PulseCaptureStream(
      std::move(connection), std::move(watch), std::move(stream.value()), request.source, std::move(loss)));
}

void PulseCaptureStream::wait_for_data(std::chrono::milliseconds timeout) {
  const std::size_t ready = pa_stream_readable_size(stream_.get());
  if (ready != static_cast<std::size_t>(-1) && ready > 0) return;
  connection_.iterate_once(timeout);
}

Error PulseCaptureStream::stream_failure(std::string_view operation) const {
  Error error = connection_.error(operation);
  // The server itself went (ended, or restarting): like a device that went away, the capture
  // is opened again, and that waits for the server to be back.
  if (!connection_.connected()) {
    if (loss_) loss_->note();
    return capture_error(EndReason::device_invalidated, "the sound server went away: " + error.text);
  }
  return capture_error(device_gone(error.code) ? EndReason::device_invalidated : EndReason::read_failed,
                       std::move(error.text));
}

Result<std::optional<Packet>> PulseCaptureStream::next_packet() {
  if (watch_ && watch_->source_removed())
    return capture_error(EndReason::device_invalidated, "record from \"" + source_ + "\": the source was removed");
  if (pa_stream_get_state(stream_.get()) != PA_STREAM_READY) return stream_failure("record from \"" + source_ + "\"");

  const void* data = nullptr;
  std::size_t size = 0;
  if (pa_stream_peek(stream_.get(), &data, &size) < 0) return stream_failure("read from \"" + source_ + "\"");
  if (size == 0) return std::optional<Packet>{};
  // A hole in the recording (no data, but a length) stands for silence.
  if (!data) return std::optional<Packet>{Packet{{}, size, true}};
  return std::optional<Packet>{Packet{{static_cast<const std::uint8_t*>(data), size}, size, false}};
}

Result<Unit> PulseCaptureStream::release_packet() {
  if (pa_stream_drop(stream_.get()) < 0) return stream_failure("release a packet of \"" + source_ + "\"");
  return Unit{};
}

bool PulseCaptureStream::default_device_changed() const { return watch_ && watch_->default_changed(); }

}  // namespace ardeno::audio::pulse
