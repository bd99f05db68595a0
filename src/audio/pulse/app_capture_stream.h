#pragma once
// The sound of one app: a record stream of the monitor of the app's playback stream, followed
// from stream to stream. When the app's stream ends (next video, a call that reconnects) or
// moves to another output device, the capture records the app's stream that is there now; while
// the app plays nothing it waits, and the read loop pads silence. The stream tells through its
// notify whether the app plays.

#include <cstdint>
#include <memory>
#include <optional>

#include "audio/app_stream.h"
#include "audio/capture_stream.h"
#include "audio/pulse/pulse_capture_stream.h"
#include "audio/pulse/pulse_connection.h"

namespace ardeno::audio::pulse {

class AppCaptureStream final : public CaptureStream {
 public:
  // Subscribes to playback-stream changes and starts recording the app's stream if it plays.
  // Fails only when the subscription fails; an app that plays nothing is no failure.
  static Result<std::unique_ptr<AppCaptureStream>> open(PulseConnection&& connection, AppIdentity app,
                                                        OwnProcess is_own, std::shared_ptr<ServerLoss> loss);
  AppCaptureStream(const AppCaptureStream&) = delete;
  AppCaptureStream& operator=(const AppCaptureStream&) = delete;
  ~AppCaptureStream() override;

  void wait_for_data(std::chrono::milliseconds timeout) override;
  Result<std::optional<Packet>> next_packet() override;
  Result<Unit> release_packet() override;
  bool default_device_changed() const override { return false; }
  void set_notify(Notify notify) override;

 private:
  AppCaptureStream(PulseConnection&& connection, AppIdentity app, OwnProcess is_own, std::shared_ptr<ServerLoss> loss);
  static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  // Looks at the playback streams again and records the one to follow, if any.
  void follow();
  // The followed stream ended or moved away: wait for the next one.
  void lose_stream();
  void tell();
  Error server_gone() const;

  // Released in reverse: the record stream before the connection.
  PulseConnection connection_;
  AppIdentity app_;
  OwnProcess is_own_;
  std::shared_ptr<ServerLoss> loss_;
  StreamPtr record_;
  std::optional<PlaybackStream> followed_;
  bool look_again_ = true;
  Notify notify_;
  std::optional<bool> told_playing_;
};

}  // namespace ardeno::audio::pulse
