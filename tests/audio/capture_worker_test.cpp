// One capture worker over a fake backend: opening failures and ends.
#include "audio/capture_worker.h"

#include <gtest/gtest.h>

#include "audio/capture_event.h"
#include "fake_capture.h"

namespace ardeno::audio {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::DevicePass;
using testing::FakeStream;
using testing::ManualClock;
using testing::RecordingChannel;

// A backend whose one stream plays a script, with a hook that runs while "opening".
class ScriptedBackend final : public CaptureBackend {
 public:
  // Runs during_open first, so a test can raise the stop flag in the middle of opening. It then
  // returns the scripted failure, or a FakeStream sharing this backend's clock and the worker's
  // stop flag. The stream reports endpoint loopback, no device, a forced fallback reason and
  // silence padding.
  Result<OpenedStream> open(CaptureSource, const StartOptions&) override {
    if (during_open) during_open();
    if (failure) return *failure;
    auto stream = std::make_unique<FakeStream>(script, &clock, stop);
    return OpenedStream{std::move(stream), "endpoint_loopback", std::nullopt, "forced in diagnostics",
                        Padding::silence};
  }
  Result<std::vector<MicrophoneInfo>> list_microphones() override { return std::vector<MicrophoneInfo>{}; }

  std::deque<DevicePass> script;
  std::optional<Error> failure;
  std::function<void()> during_open;
  ManualClock clock;
  std::atomic<bool>* stop = nullptr;
};

struct WorkerFixture : ::testing::Test {
  // Gives the backend the same stop flag the worker polls, so a pass with request_stop, or the end
  // of the script, ends the loop. run_capture is called on this thread, so the events are complete
  // when it returns.
  void run(CaptureSource source = CaptureSource::system) {
    backend.stop = &stop;
    run_capture(CaptureRequest{source, {}, pcm, events}, backend, stop, backend.clock);
  }
  std::atomic<bool> stop{false};
  ScriptedBackend backend;
  std::shared_ptr<RecordingChannel> pcm = std::make_shared<RecordingChannel>();
  std::shared_ptr<RecordingChannel> events = std::make_shared<RecordingChannel>();
};

// dump() keeps insertion order and null fields, so these strings fix both the field order and the
// nulls.
TEST(CaptureEventTest, FieldsAppearInTheirDocumentedOrder) {
  EXPECT_EQ(
      started_event(CaptureSource::microphone, "microphone", "USB Mic", std::nullopt).dump(),
      R"({"kind":"started","source":"microphone","backend":"microphone","device":"USB Mic","fallback_reason":null})");
  EXPECT_EQ(ended_event(EndReason::default_device_changed, std::nullopt).dump(),
            R"({"kind":"ended","reason":"default_device_changed","detail":null})");
  EXPECT_EQ(ended_event(EndReason::permission_denied, "connect: Access denied").dump(),
            R"({"kind":"ended","reason":"permission_denied","detail":"connect: Access denied"})");
}

// A failed open sends only "ended", with the error's reason and detail. No "started" comes first
// and no PCM is sent.
TEST_F(WorkerFixture, FailedOpeningSendsOnlyEndedWithItsReason) {
  backend.failure = capture_error(EndReason::no_device, "no default output device");
  run();
  ASSERT_EQ(events->json().size(), 1u);
  EXPECT_EQ(events->json()[0],
            json({{"kind", "ended"}, {"reason", "no_device"}, {"detail", "no default output device"}}));
  EXPECT_TRUE(pcm->bytes().empty());
}

// The first pass advances the manual clock 100 ms without packets. The second fails at reading
// with device_invalidated, and after that nothing else is sent.
TEST_F(WorkerFixture, DeviceLossAfterStartSendsStartedThenEndedAndNothingMore) {
  backend.script = {DevicePass{.elapsed = 100ms},
                    DevicePass{.read_error = capture_error(EndReason::device_invalidated, "killed")}};
  run();
  const auto sent = events->json();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], json({{"kind", "started"},
                           {"source", "system"},
                           {"backend", "endpoint_loopback"},
                           {"device", nullptr},
                           {"fallback_reason", "forced in diagnostics"}}));
  EXPECT_EQ(sent[1], json({{"kind", "ended"}, {"reason", "device_invalidated"}, {"detail", "killed"}}));
  EXPECT_EQ(pcm->bytes().size(), 1u);  // the padded first 100 ms
}

// A stop raised inside open: the stream did open, so "started" goes out, but the read loop never
// delivers PCM.
TEST_F(WorkerFixture, StopWhileOpeningStillAnnouncesTheStartButNeverReads) {
  backend.script = {DevicePass{.elapsed = 100ms}};
  backend.during_open = [this] { stop.store(true); };
  run();
  ASSERT_EQ(events->json().size(), 1u);
  EXPECT_EQ(events->json()[0]["kind"], "started");
  EXPECT_TRUE(pcm->bytes().empty());
}

// When the open then fails, "ended" is still sent with the backend's reason despite the stop.
TEST_F(WorkerFixture, StopWhileOpeningThatThenFailsStillSendsEnded) {
  backend.failure = capture_error(EndReason::device_invalidated, "source vanished");
  backend.during_open = [this] { stop.store(true); };
  run();
  ASSERT_EQ(events->json().size(), 1u);
  EXPECT_EQ(events->json()[0]["reason"], "device_invalidated");
}

// A stop requested during the first pass ends the loop quietly, after "started" only.
TEST_F(WorkerFixture, StopWhileReadingSendsNoEndedEvent) {
  backend.script = {DevicePass{.request_stop = true}};
  run();
  ASSERT_EQ(events->json().size(), 1u);
  EXPECT_EQ(events->json()[0]["kind"], "started");
}

}  // namespace
}  // namespace ardeno::audio
