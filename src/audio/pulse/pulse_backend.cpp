// The PulseAudio capture backend: microphones, the output's monitor, device lists.
#include "audio/pulse/pulse_backend.h"

#include <unistd.h>

#include <utility>

#include "audio/pulse/app_capture_stream.h"
#include "audio/pulse/app_watch.h"

namespace ardeno::audio {

std::shared_ptr<CaptureBackend> make_pulse_backend() { return std::make_shared<pulse::PulseBackend>(); }

namespace pulse {

namespace {

constexpr std::string_view kChosenUnavailable = "chosen microphone unavailable: ";
constexpr std::string_view kForced = "forced in diagnostics";

Error start_error(Error error) {
  const EndReason reason = classify_start_error(error.code);
  return capture_error(reason, std::move(error.text));
}

std::optional<std::string> description_of(const std::string& description) {
  if (description.empty()) return std::nullopt;
  return description;
}

// Why a chosen source cannot serve as a microphone, or nothing when it can.
std::optional<std::string> unusable_because(const SourceFacts& facts) {
  // A lane would caption the program's own voice.
  if (facts.name == kVoiceSourceName) return "\"" + facts.name + "\" is " + std::string(kVoiceDescription);
  if (facts.is_monitor) return "\"" + facts.name + "\" is the monitor of an output device";
  if (!facts.present) return "NotPresent";
  if (facts.unplugged) return "Unplugged";
  return std::nullopt;
}

// A restarting server (PulseAudio started again, PipeWire restarted by the session) is usually
// back within a second or two.
constexpr std::chrono::seconds kServerReturnWait{10};
// Captures reopen after a lost server a few times a minute; within that, they wait for it.
constexpr std::chrono::minutes kServerLossMemory{1};

// This program's own sound (read-aloud plays from its web process) is never an app to caption.
bool own_process(int pid) { return runs_below(pid, static_cast<int>(::getpid())); }

}  // namespace

PulseBackend::PulseBackend() : PulseBackend(own_process) {}

PulseBackend::PulseBackend(OwnProcess is_own) : is_own_(std::move(is_own)) {}

Result<PulseConnection> PulseBackend::connect() const {
  return PulseConnection::connect(loss_->within(kServerLossMemory) ? kServerReturnWait : std::chrono::seconds(0));
}

// The caller's connection outlives its watch whether or not opening succeeds.
Result<OpenedStream> PulseBackend::record(PulseConnection& connection, std::unique_ptr<DeviceWatch>& watch,
                                          const RecordRequest& request) const {
  // Changes seen while the defaults were being read were not yet compared with anything.
  if (auto server = connection.server_facts()) watch->compare(server.value());
  auto stream = PulseCaptureStream::open(std::move(connection), std::move(watch), request, loss_);
  if (!stream) return stream.error();
  return OpenedStream{std::move(stream.value()), {}, std::nullopt, std::nullopt, Padding::none};
}

Error open_process_loopback() {
  return make_error("process loopback: PulseAudio cannot capture all sound except this program's own");
}

Result<ChosenMicrophone> choose_microphone(PulseConnection& connection, const std::optional<std::string>& chosen_id) {
  std::optional<SourceFacts> source;
  std::optional<std::string> fallback_reason;
  if (chosen_id) {
    auto chosen = connection.source_facts(*chosen_id);
    if (!chosen) {
      fallback_reason = std::string(kChosenUnavailable) + chosen.error().text;
    } else if (auto why = unusable_because(chosen.value())) {
      fallback_reason = std::string(kChosenUnavailable) + *why;
    } else {
      source = chosen.value();
    }
  }

  const bool on_default = !source;
  if (on_default) {
    auto server = connection.server_facts();
    if (!server) return start_error(server.error());
    const std::string& name = server.value().default_source;
    if (name.empty()) return capture_error(EndReason::no_device, "no default microphone: the sound server has none");
    auto facts = connection.source_facts(name);
    if (!facts) return capture_error(EndReason::no_device, "no default microphone: " + facts.error().text);
    // With no capture device at all, the server makes an output's monitor the default source.
    if (facts.value().is_monitor)
      return capture_error(EndReason::no_device, "no default microphone: the default source \"" + name +
                                                     "\" is the monitor of an output device");
    if (auto why = unusable_because(facts.value()))
      return capture_error(EndReason::no_device, "no default microphone: " + *why);
    source = facts.value();
  }

  return ChosenMicrophone{*source, on_default, std::move(fallback_reason)};
}

Result<OpenedStream> PulseBackend::open(CaptureSource source, const StartOptions& options) {
  return source == CaptureSource::microphone ? open_microphone(options) : open_system(options);
}

Result<OpenedStream> PulseBackend::open_microphone(const StartOptions& options) {
  auto connection = connect();
  if (!connection) return start_error(connection.error());
  // Subscribe before looking at devices, so that no change slips in between.
  auto watch = std::make_unique<DeviceWatch>(connection.value());

  auto chosen = choose_microphone(connection.value(), options.microphone_id);
  if (!chosen) return chosen.error();
  const SourceFacts& source = chosen.value().source;

  watch->watch_removal(source.index);
  if (chosen.value().on_default) watch->watch_default(WatchedDefault::source, source.name);
  const RecordRequest request{source.name, "Microphone", options.communications, false, std::nullopt};
  auto opened = record(connection.value(), watch, request);
  if (!opened) return opened;
  opened.value().backend = "microphone";
  opened.value().device = description_of(source.description);
  opened.value().fallback_reason = std::move(chosen.value().fallback_reason);
  return opened;
}

Result<OpenedStream> PulseBackend::open_system(const StartOptions& options) {
  if (options.app) return open_app(*options.app);
  if (options.force_endpoint_loopback) return open_endpoint_loopback(std::string(kForced));
  return open_endpoint_loopback(open_process_loopback().text);
}

Result<OpenedStream> PulseBackend::open_endpoint_loopback(std::string fallback_reason) {
  auto connection = connect();
  if (!connection) return start_error(connection.error());
  auto watch = std::make_unique<DeviceWatch>(connection.value());

  auto server = connection.value().server_facts();
  if (!server) return start_error(server.error());
  const std::string& name = server.value().default_sink;
  if (name.empty()) return capture_error(EndReason::no_device, "no default output device: the sound server has none");
  if (name == kVoiceSinkName)
    return capture_error(EndReason::no_device, "no default output device: \"" + name + "\" plays " +
                                                   std::string(kVoiceDescription) + " into calls");
  auto sink = connection.value().sink_facts(name);
  if (!sink) return capture_error(EndReason::no_device, "no default output device: " + sink.error().text);

  watch->watch_removal(sink.value().monitor_index);
  watch->watch_default(WatchedDefault::sink, name);
  const RecordRequest request{sink.value().monitor_source, "Computer sound", false, true, std::nullopt};
  auto opened = record(connection.value(), watch, request);
  if (!opened) return opened;
  opened.value().backend = "endpoint_loopback";
  opened.value().device = description_of(sink.value().description);
  opened.value().fallback_reason = std::move(fallback_reason);
  opened.value().padding = Padding::silence;
  return opened;
}

Result<OpenedStream> PulseBackend::open_app(const AppIdentity& app) {
  auto connection = connect();
  if (!connection) return start_error(connection.error());
  auto stream = AppCaptureStream::open(std::move(connection.value()), app, is_own_, loss_);
  if (!stream) return stream.error();
  // Nothing arrives while the app plays nothing: the read loop keeps time with silence.
  return OpenedStream{std::move(stream.value()), "app_stream", app.name, std::nullopt, Padding::silence};
}

Result<std::unique_ptr<AppWatch>> PulseBackend::watch_apps(AppsChanged changed) {
  return std::unique_ptr<AppWatch>(std::make_unique<PulseAppWatch>(std::move(changed), is_own_));
}

Result<std::vector<MicrophoneInfo>> PulseBackend::list_microphones() {
  // A listing answers at once, on a shared worker: it never waits for a restarting server.
  auto connection = PulseConnection::connect();
  if (!connection) return connection.error();
  // Without readable defaults, no entry is marked as the default.
  auto server = connection.value().server_facts();
  const std::string default_source = server ? server.value().default_source : std::string();
  auto sources = connection.value().sources();
  if (!sources) return sources.error();

  std::vector<MicrophoneInfo> microphones;
  for (const auto& source : sources.value()) {
    if (source.name.empty() || unusable_because(source)) continue;
    microphones.push_back(MicrophoneInfo{source.name, source.description.empty() ? source.name : source.description,
                                         source.name == default_source});
  }
  return microphones;
}

}  // namespace pulse
}  // namespace ardeno::audio
