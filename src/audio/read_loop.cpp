// The capture read loop: 100 ms messages, padding, silence and device changes.
#include "audio/read_loop.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace ardeno::audio {

namespace {

// Room for four 3200-byte messages, 12800 bytes, before either queue must grow.
constexpr std::size_t kInitialByteQueue = 12800;

LoopEnd failed(const Error& error) { return LoopEnd{false, end_reason_of(error), error.text}; }
// Stopped is true, so no ended event is sent and the reason is not used.
LoopEnd by_stop() { return LoopEnd{true, EndReason::read_failed, std::nullopt}; }

}  // namespace

LoopEnd run_read_loop(CaptureStream& stream, Padding padding, const std::atomic<bool>& stop, ChannelSender& pcm,
                      const MonotonicClock& clock) {
  // Both queues hold little-endian bytes; the sample queue always holds whole samples, the
  // byte queue at most one byte that waits for its partner between passes.
  std::vector<std::uint8_t> byte_queue;
  byte_queue.reserve(kInitialByteQueue);
  std::vector<std::uint8_t> sample_queue;
  sample_queue.reserve(kInitialByteQueue);
  std::array<std::uint8_t, kBytesPerMessage> message{};

  auto last_data = clock.now();
  std::int64_t padded_periods = 0;

  // The stop flag is checked before the first wait, so a stop set before start sends nothing.
  if (stop.load()) return by_stop();

  for (;;) {
    if (stream.default_device_changed()) return LoopEnd{false, EndReason::default_device_changed, std::nullopt};

    stream.wait_for_data(kWaitTimeout);

    for (;;) {
      auto packet = stream.next_packet();
      if (!packet) return failed(packet.error());
      if (!packet.value()) break;
      const Packet& p = *packet.value();
      const std::size_t start = byte_queue.size();
      if (p.silent) {
        // A silent packet turns into zero bytes of its full size.
        byte_queue.resize(start + p.size, 0);
      } else {
        // At most the bytes the packet holds are copied; the resize then fills any shortfall up to
        // p.size with zeros.
        byte_queue.insert(byte_queue.end(), p.bytes.begin(), p.bytes.begin() + std::min(p.size, p.bytes.size()));
        byte_queue.resize(start + p.size, 0);
      }
      auto released = stream.release_packet();
      if (!released) return failed(released.error());
      last_data = clock.now();
      padded_periods = 0;
    }

    // Only an even count moves: with 5 bytes queued, 4 move to the sample queue and 1 waits.
    const std::size_t whole = byte_queue.size() & ~std::size_t{1};
    sample_queue.insert(sample_queue.end(), byte_queue.begin(), byte_queue.begin() + whole);
    byte_queue.erase(byte_queue.begin(), byte_queue.begin() + whole);

    if (padding == Padding::silence) {
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - last_data);
      // Counts whole 100 ms periods since the last packet; padded_periods keeps each from being
      // padded twice. Example: 250 ms gives 2 periods, so two zero messages are added in all, and
      // a packet resets both counts.
      const std::int64_t periods = elapsed.count() / kPaddingPeriod.count();
      const std::int64_t fresh = std::max<std::int64_t>(periods - padded_periods, 0);
      sample_queue.resize(sample_queue.size() + static_cast<std::size_t>(fresh) * kBytesPerMessage, 0);
      padded_periods += fresh;
    }

    std::size_t sent = 0;
    // Only whole messages go out; the remainder waits for more data.
    while (sample_queue.size() - sent >= kBytesPerMessage) {
      std::memcpy(message.data(), sample_queue.data() + sent, kBytesPerMessage);
      pcm.send_bytes(message);  // a page that went away is not the capture's concern
      sent += kBytesPerMessage;
    }
    sample_queue.erase(sample_queue.begin(), sample_queue.begin() + sent);

    if (stop.load()) return by_stop();
  }
}

}  // namespace ardeno::audio
