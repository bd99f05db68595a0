#pragma once
// Capture through the PulseAudio client API (also served by PipeWire). Each capture opens its
// own connection on its worker thread; the backend only remembers when a capture last lost the
// server, so that a capture opened right after waits for a restarting server.

#include <memory>

#include "audio/capture_backend.h"
#include "audio/pulse/device_watch.h"
#include "audio/pulse/pulse_capture_stream.h"
#include "audio/pulse/pulse_connection.h"

namespace ardeno::audio::pulse {

class PulseBackend final : public CaptureBackend {
 public:
  // This program's own streams are those of its process tree.
  PulseBackend();
  // `is_own` tells which processes' streams are never offered or captured as apps.
  explicit PulseBackend(OwnProcess is_own);

  Result<OpenedStream> open(CaptureSource source, const StartOptions& options) override;
  Result<std::vector<MicrophoneInfo>> list_microphones() override;
  Result<std::unique_ptr<AppWatch>> watch_apps(AppsChanged changed) override;

 private:
  Result<OpenedStream> open_microphone(const StartOptions& options);
  Result<OpenedStream> open_system(const StartOptions& options);
  Result<OpenedStream> open_endpoint_loopback(std::string fallback_reason);
  Result<OpenedStream> open_app(const AppIdentity& app);
  Result<PulseConnection> connect() const;
  Result<OpenedStream> record(PulseConnection& connection, std::unique_ptr<DeviceWatch>& watch,
                              const RecordRequest& request) const;

  OwnProcess is_own_;
  std::shared_ptr<ServerLoss> loss_ = std::make_shared<ServerLoss>();
};

// The source the microphone lane records: the chosen one while it can serve as a microphone,
// else the default one (with why the chosen one could not).
struct ChosenMicrophone {
  SourceFacts source;
  bool on_default = false;
  std::optional<std::string> fallback_reason;
};

// Fails with an EndReason as code when there is no microphone to record.
Result<ChosenMicrophone> choose_microphone(PulseConnection& connection, const std::optional<std::string>& chosen_id);

// PulseAudio cannot record all sound except this program's own, so this always fails, with
// the text that becomes the system capture's fallback reason.
Error open_process_loopback();

}  // namespace ardeno::audio::pulse

namespace ardeno::audio {
std::shared_ptr<CaptureBackend> make_pulse_backend();
}  // namespace ardeno::audio

namespace ardeno {
using audio::make_pulse_backend;
}  // namespace ardeno
