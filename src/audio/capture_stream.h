#pragma once
// The small device interface the read loop works on: an opened, started capture stream.
// A stream is used by one thread only, the capture's worker, which also destroys it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "app/result.h"

namespace ardeno::audio {

struct Packet {
  // The packet's bytes; empty for a silent packet, whose content does not count.
  std::span<const std::uint8_t> bytes;
  std::size_t size = 0;  // bytes of audio the packet stands for
  bool silent = false;
};

struct Unit {};

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;

  // Blocks until the device signals new data or `timeout` has passed, whichever is first.
  virtual void wait_for_data(std::chrono::milliseconds timeout) = 0;

  // The next packet ready now, or none. The packet stays valid until release_packet().
  // Failures carry their EndReason (see capture_error()).
  virtual Result<std::optional<Packet>> next_packet() = 0;
  virtual Result<Unit> release_packet() = 0;

  // Set (from whatever thread watches the device) when the watched default device changed;
  // always false for a stream that is not watched.
  virtual bool default_device_changed() const = 0;

  // Where the stream's own news for the `events` channel goes (an app that stops or starts
  // playing); it is called from the stream's calls on the worker thread. Most streams have none.
  using Notify = std::function<void(const nlohmann::ordered_json& event)>;
  virtual void set_notify(Notify notify) { (void)notify; }
};

}  // namespace ardeno::audio
