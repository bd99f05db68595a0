// The read loop on scripted packets: padding, odd bytes, silence, stop, device errors.
#include "audio/read_loop.h"

#include <gtest/gtest.h>

#include "fake_capture.h"

namespace ardeno::audio {
namespace {

using namespace std::chrono_literals;
using testing::DevicePass;
using testing::FakePacket;
using testing::FakeStream;
using testing::ManualClock;
using testing::RecordingChannel;
using Bytes = std::vector<std::uint8_t>;

// Distinct non-zero bytes, so that lost, doubled or reordered bytes show.
Bytes audio(std::size_t size, std::uint8_t seed = 1) {
  // Each byte is (seed + i) % 251 + 1, so it lies in 1..251 and repeats only every 251 bytes. It
  // can never look like a silence zero, and two different seeds give different streams.
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((seed + i) % 251 + 1);
  return bytes;
}
Bytes zeros(std::size_t size) { return Bytes(size, 0); }
// Concatenates the parts in order to build the byte stream a case expects across several packets.
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// The bool marks a packet as silent. The read loop must then emit zeros of the buffer's length and
// ignore the buffer's contents.
FakePacket data(Bytes bytes) { return FakePacket{std::move(bytes), false}; }
FakePacket silent(Bytes bytes) { return FakePacket{std::move(bytes), true}; }
DevicePass quiet(std::chrono::milliseconds elapsed) { return DevicePass{.elapsed = elapsed}; }
// A pass that delivers packets also advances the scripted time, by 20 ms unless given, so padding
// counters see time pass.
DevicePass packets(std::vector<FakePacket> list, std::chrono::milliseconds elapsed = 20ms) {
  return DevicePass{.elapsed = elapsed, .packets = std::move(list)};
}

// One scripted run. The expected bytes are compared as one stream, so message boundaries may fall
// anywhere inside or between packets.
struct LoopCase {
  const char* name;
  Padding padding;
  std::deque<DevicePass> script;  // runs out into a stop request
  Bytes expected_pcm;             // every message concatenated
  LoopEnd expected_end;
};

// For a stop, the reason and detail are never compared: the test checks them only for ends that
// were not stops.
LoopEnd stopped() { return LoopEnd{true, EndReason::read_failed, std::nullopt}; }
LoopEnd ended(EndReason reason, std::optional<std::string> detail = std::nullopt) {
  return LoopEnd{false, reason, std::move(detail)};
}

std::vector<LoopCase> loop_cases() {
  // These sizes are odd, odd and even. a+b = 3201+3199 = 6400, so the odd byte left by a is
  // completed only by b's first byte.
  const Bytes a = audio(3201, 7);
  const Bytes b = audio(3199, 50);
  const Bytes c = audio(3200, 90);
  return {
      {"odd trailing byte waits for the next packet",
       Padding::none,
       {packets({data(a)}), packets({data(b)})},
       join({a, b}),
       stopped()},
      {"large and small packets are cut into whole messages",
       Padding::none,
       {packets({data(audio(8000)), data(audio(1, 3))}), packets({data(audio(1599, 9))})},
       join({audio(8000), audio(1, 3), audio(1599, 9)}),
       stopped()},
      {"silent packet yields zeros of its length, not its buffer",
       Padding::none,
       {packets({data(audio(1000)), silent(audio(1200, 3)), data(audio(1000, 5))})},
       join({audio(1000), zeros(1200), audio(1000, 5)}),
       stopped()},
      {"silent packet after an odd byte keeps the byte",
       Padding::none,
       {packets({data(audio(1)), silent(audio(3199, 3))})},
       join({audio(1), zeros(3199)}),
       stopped()},
      {"loopback gap gives one chunk of zeros per full 100 ms",
       Padding::silence,
       {quiet(60ms), quiet(60ms), quiet(79ms), quiet(1ms), quiet(250ms)},
       zeros(4 * kBytesPerMessage),
       stopped()},
      {"loopback padding restarts from the last packet",
       Padding::silence,
       {quiet(150ms), packets({data(c)}), quiet(99ms), quiet(1ms)},
       join({zeros(kBytesPerMessage), c, zeros(kBytesPerMessage)}),
       stopped()},
      {"loopback padding keeps a pending half message behind the zeros",
       Padding::silence,
       {packets({data(audio(1600))}), quiet(100ms), packets({data(audio(1600, 4))})},
       join({audio(1600), zeros(1600), zeros(1600), audio(1600, 4)}),
       stopped()},
      {"microphone gap is not padded", Padding::none, {quiet(500ms), quiet(500ms), packets({data(c)})}, c, stopped()},
      {"read error ends with read_failed and drops the failing pass",
       Padding::none,
       {packets({data(c)}),
        DevicePass{.packets = {data(c)}, .read_error = capture_error(EndReason::read_failed, "read: broken")}},
       c,
       ended(EndReason::read_failed, "read: broken")},
      {"invalidation while reading ends with device_invalidated",
       Padding::silence,
       {packets({data(c)}), DevicePass{.read_error = capture_error(EndReason::device_invalidated, "gone")}},
       c,
       ended(EndReason::device_invalidated, "gone")},
      {"failed release is a failed read",
       Padding::none,
       {DevicePass{.packets = {data(c)}, .release_error = capture_error(EndReason::read_failed, "drop: no")}},
       {},
       ended(EndReason::read_failed, "drop: no")},
      {"stop while reading finishes the pass first",
       Padding::none,
       {DevicePass{.packets = {data(c)}, .request_stop = true}, packets({data(c)})},
       c,
       stopped()},
      {"default change ends the capture at the next pass",
       Padding::none,
       {DevicePass{.packets = {data(c)}, .change_default = true}, packets({data(c)})},
       c,
       ended(EndReason::default_device_changed)},
      {"stop wins over a default change seen in the same pass",
       Padding::none,
       {DevicePass{.request_stop = true, .change_default = true}},
       {},
       stopped()},
  };
}

// Every case gets a fresh clock, stop flag and stream, so no padding time or stop request leaks
// between cases. The stream is handed the clock and the flag that its scripted passes act on.
TEST(ReadLoopTest, DeliversScriptedDevicePassesAsWholeMessages) {
  for (auto& c : loop_cases()) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    std::atomic<bool> stop{false};
    FakeStream stream(c.script, &clock, &stop);
    RecordingChannel pcm;

    const LoopEnd end = run_read_loop(stream, c.padding, stop, pcm, clock);

    Bytes received;
    for (const auto& message : pcm.bytes()) {
      // Every message must be exactly one full chunk. A partial chunk left at the end would fail
      // here even if the bytes matched.
      EXPECT_EQ(message.size(), kBytesPerMessage);
      received.insert(received.end(), message.begin(), message.end());
    }
    // The lengths are checked first, because the equality below reports only true or false, not
    // where the streams differ.
    EXPECT_EQ(received.size(), c.expected_pcm.size());
    EXPECT_TRUE(received == c.expected_pcm);
    EXPECT_EQ(end.stopped, c.expected_end.stopped);
    if (!c.expected_end.stopped) {
      // Reasons are compared by their names so that a mismatch prints readable text.
      EXPECT_EQ(end_reason_name(end.reason), end_reason_name(c.expected_end.reason));
      EXPECT_EQ(end.detail, c.expected_end.detail);
    }
    // The read loop sends only PCM bytes; any JSON on the channel would be an unexpected message.
    EXPECT_TRUE(pcm.json().empty());
  }
}

// With the flag already set, the loop must return before its first wait. The packet in the script
// is therefore never read, and nothing is sent.
TEST(ReadLoopTest, StopSetBeforeTheFirstPassNeverWaitsOnTheDevice) {
  ManualClock clock;
  std::atomic<bool> stop{true};
  FakeStream stream({packets({data(audio(3200))})}, &clock, &stop);
  RecordingChannel pcm;
  EXPECT_TRUE(run_read_loop(stream, Padding::silence, stop, pcm, clock).stopped);
  EXPECT_EQ(stream.waits(), 0);
  EXPECT_TRUE(pcm.bytes().empty());
}

// The change is flagged during the first pass. The loop must see it before waiting again, so
// exactly one wait happens and the second pass's audio is never read.
TEST(ReadLoopTest, DefaultChangeIsCheckedBeforeWaitingAgain) {
  ManualClock clock;
  std::atomic<bool> stop{false};
  FakeStream stream({DevicePass{.change_default = true}, packets({data(audio(3200))})}, &clock, &stop);
  RecordingChannel pcm;
  EXPECT_EQ(run_read_loop(stream, Padding::none, stop, pcm, clock).reason, EndReason::default_device_changed);
  EXPECT_EQ(stream.waits(), 1);
}

// The channel refuses every send, yet the loop runs to the end of the script. A refused send is
// not a reason to end the capture.
TEST(ReadLoopTest, FailedSendsDoNotStopTheCapture) {
  ManualClock clock;
  std::atomic<bool> stop{false};
  FakeStream stream({packets({data(audio(3200))}), packets({data(audio(3200))}), quiet(100ms)}, &clock, &stop);
  RecordingChannel refusing(false);
  const LoopEnd end = run_read_loop(stream, Padding::silence, stop, refusing, clock);
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(refusing.bytes().size(), 3u);  // both packets and the padding were still offered
}

}  // namespace
}  // namespace ardeno::audio
