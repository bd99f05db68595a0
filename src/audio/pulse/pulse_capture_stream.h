#pragma once
// A running record stream of 16 kHz mono s16le on the sound server, read by the capture's
// worker thread, which owns it together with its connection and watch.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/capture_stream.h"
#include "audio/end_reason.h"
#include "audio/pulse/device_watch.h"
#include "audio/pulse/pulse_connection.h"

namespace ardeno::audio::pulse {

struct RecordRequest {
  std::string source;       // source name to record from
  std::string stream_name;  // shown in the desktop's sound settings
  bool echo_cancel = false;
  bool monitor = false;  // recording an output device's monitor
  // Records only this playback stream; `source` is then the monitor of the sink it plays on.
  std::optional<std::uint32_t> monitor_stream;
};

// Creates a record stream of 16 kHz mono s16le on `connection` and blocks until it records or
// failed. Failures carry their EndReason.
Result<StreamPtr> open_record_stream(PulseConnection& connection, const RecordRequest& request);

class PulseCaptureStream final : public CaptureStream {
 public:
  // Blocks until the stream records or failed. Failures carry their EndReason. Takes over
  // the connection and the watch only on success; on failure the caller still owns both (and
  // must release the watch before the connection).
  // A lost server connection is noted in `loss` (and ends the capture as a device that went).
  static Result<std::unique_ptr<PulseCaptureStream>> open(PulseConnection&& connection,
                                                          std::unique_ptr<DeviceWatch>&& watch,
                                                          const RecordRequest& request,
                                                          std::shared_ptr<ServerLoss> loss);

  void wait_for_data(std::chrono::milliseconds timeout) override;
  Result<std::optional<Packet>> next_packet() override;
  Result<Unit> release_packet() override;
  bool default_device_changed() const override;

 private:
  PulseCaptureStream(PulseConnection&& connection, std::unique_ptr<DeviceWatch>&& watch, StreamPtr stream,
                     std::string source, std::shared_ptr<ServerLoss> loss);
  Error stream_failure(std::string_view operation) const;

  // Released in reverse: stream, then watch, then connection.
  PulseConnection connection_;
  std::unique_ptr<DeviceWatch> watch_;
  StreamPtr stream_;
  std::string source_;
  std::shared_ptr<ServerLoss> loss_;
};

// The end reason of a failure to open, from the server's error number.
EndReason classify_start_error(int pulse_error);

}  // namespace ardeno::audio::pulse
