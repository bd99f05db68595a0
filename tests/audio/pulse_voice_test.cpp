// "Ardeno voice" against a real, private PulseAudio daemon: what is played into it is heard by
// whoever records the virtual microphone (and not on the speakers), my own microphone mixed in is
// heard there quieter, it all goes without a trace, and what a crashed copy left is found and
// removed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "audio/pulse/pulse_backend.h"
#include "audio/pulse/pulse_voice.h"
#include "pulse_daemon.h"

namespace ardeno::audio {
namespace {

using namespace std::chrono_literals;
using testing::PulseDaemon;

constexpr int kDeadCopy = 999999;
constexpr int kRunningCopy = 4242;

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Root mean square of a raw s16le recording at 48 kHz, after its first `skip_seconds`.
double rms_of(const std::string& file, double skip_seconds = 0) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes(std::istreambuf_iterator<char>(in), {});
  double sum = 0;
  std::size_t count = 0;
  for (auto i = static_cast<std::size_t>(skip_seconds * kVoiceSampleRate) * 2; i + 1 < bytes.size(); i += 2, ++count) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (bytes[i + 1] << 8));
    sum += static_cast<double>(sample) * sample;
  }
  return count == 0 ? 0 : std::sqrt(sum / count);
}

// Records a source for `seconds` on a thread of its own.
class Recorder {
 public:
  Recorder(const std::string& source, std::string file, int seconds)
      : file_(std::move(file)), thread_([=, this] {
          testing::run_shell("timeout " + std::to_string(seconds) + " parec -d " + source +
                             " --raw --format=s16le --rate=48000 --channels=1 > " + file_ + " 2>/dev/null; true");
        }) {}
  double rms(double skip_seconds = 0) {
    thread_.join();
    return rms_of(file_, skip_seconds);
  }

 private:
  std::string file_;
  std::thread thread_;
};

class PulseVoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    daemon_ = std::make_unique<PulseDaemon>(std::vector<std::string>{
        "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
        "set-default-sink speakers",
        // Two microphones that never stop talking: a steady tone each.
        "load-module module-sine-source source_name=mic rate=48000 frequency=440",
        "load-module module-sine-source source_name=headset rate=48000 frequency=660",
        "set-default-source mic",
    });
    ASSERT_TRUE(daemon_->running()) << "the private PulseAudio daemon did not start:\n" << daemon_->log();
  }

  std::string modules() const { return daemon_->pactl("list short modules").value_or(""); }
  std::string sources() const { return daemon_->pactl("list short sources").value_or(""); }

  void load_as(int pid) {
    for (const auto& module : {voice_sink_module(pid), voice_source_module(pid), own_voice_module("mic", pid).value()})
      ASSERT_TRUE(daemon_->pactl("load-module " + module.name + " " + shell_quoted(module.argument)));
  }

  std::unique_ptr<VoiceDevice> open_device() {
    auto opened = backend_.open(VoiceEvents{.drained = [](std::uint64_t) {}, .ended = [](std::string) {}});
    EXPECT_TRUE(opened) << opened.error().text;
    return opened ? std::move(opened.value()) : nullptr;
  }

  std::unique_ptr<PulseDaemon> daemon_;
  pulse::PulseVoiceBackend backend_{static_cast<int>(::getpid()), [](int pid) { return pid == kRunningCopy; }};
};

TEST_F(PulseVoiceTest, WhatIsPlayedIsHeardFromTheVirtualMicrophoneOnlyAndClosingLeavesNothing) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint64_t> drained;
  auto opened = backend_.open(VoiceEvents{
      .drained =
          [&](std::uint64_t seq) {
            std::lock_guard lock(mutex);
            drained.push_back(seq);
            changed.notify_all();
          },
      .ended = [](std::string) {},
  });
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_NE(sources().find("ardeno_voice\t"), std::string::npos) << sources();
  // The lanes never offer it as a microphone.
  auto microphones = pulse::PulseBackend([](int) { return false; }).list_microphones();
  ASSERT_TRUE(microphones);
  for (const auto& microphone : microphones.value()) EXPECT_NE(microphone.id, "ardeno_voice");

  Recorder voice("ardeno_voice", daemon_->dir() + "/voice.raw", 3);
  Recorder speakers("speakers.monitor", daemon_->dir() + "/speakers.raw", 3);
  std::this_thread::sleep_for(300ms);
  // One second of a 440 Hz tone at a quarter of full scale, in ten pieces.
  for (std::uint64_t piece = 1; piece <= 10; ++piece) {
    std::vector<std::int16_t> samples(kVoiceSampleRate / 10);
    for (std::size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<std::int16_t>(
          8192 * std::sin(2 * M_PI * 440 * (i + (piece - 1) * samples.size()) / kVoiceSampleRate));
    opened.value()->play(std::move(samples), piece);
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return !drained.empty() && drained.back() == 10; }));
  }
  // A tone of amplitude 8192 has an RMS of about 5800 over its second; the recording is longer.
  EXPECT_GT(voice.rms(), 1000);
  EXPECT_LT(speakers.rms(), 10);

  opened.value().reset();
  EXPECT_EQ(modules().find("ardeno_voice"), std::string::npos) << modules();
}

TEST_F(PulseVoiceTest, MyOwnVoiceIsHeardInTheVirtualMicrophoneAtAQuarterOfItsLevelAndGoesWithoutATrace) {
  auto device = open_device();
  ASSERT_TRUE(device);
  auto own = backend_.mix_own_voice(std::nullopt);
  ASSERT_TRUE(own) << own.error().text;
  const auto loaded = modules();
  EXPECT_NE(loaded.find("source=mic sink=ardeno_voice_output"), std::string::npos) << loaded;

  // A new null sink's monitor first gives less than it plays and the loopback settles its latency:
  // the steady level is what counts.
  std::this_thread::sleep_for(1s);
  Recorder voice("ardeno_voice", daemon_->dir() + "/own.raw", 4);
  Recorder mic("mic", daemon_->dir() + "/mic.raw", 4);
  const double ratio = voice.rms(2) / mic.rms(2);
  EXPECT_GT(ratio, 0.22) << "the virtual microphone had " << ratio << " of my voice's level";
  EXPECT_LT(ratio, 0.28) << "the virtual microphone had " << ratio << " of my voice's level";

  own.value().reset();
  EXPECT_EQ(modules().find("module-loopback"), std::string::npos) << modules();
  EXPECT_NE(modules().find("ardeno_voice"), std::string::npos) << "the device went with my voice";
}

TEST_F(PulseVoiceTest, MyOwnVoiceComesFromTheMicrophoneTheLaneRecordsAndNeverFromTheDevice) {
  auto device = open_device();
  ASSERT_TRUE(device);
  struct Case {
    const char* chosen;
    const char* expected_source;
  };
  // A choice that cannot serve falls back to the default microphone, as the lane does.
  for (const auto& c : {Case{"headset", "headset"}, Case{"ardeno_voice", "mic"},
                        Case{"ardeno_voice_output.monitor", "mic"}, Case{"gone", "mic"}}) {
    auto own = backend_.mix_own_voice(std::string(c.chosen));
    ASSERT_TRUE(own) << c.chosen << ": " << own.error().text;
    const auto loaded = modules();
    EXPECT_NE(loaded.find("source=" + std::string(c.expected_source) + " sink=ardeno_voice_output"), std::string::npos)
        << c.chosen << "\n"
        << loaded;
  }

  // With the device itself as the default source there is no microphone to take my voice from.
  ASSERT_TRUE(daemon_->pactl("set-default-source ardeno_voice"));
  auto refused = backend_.mix_own_voice(std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, static_cast<int>(VoiceFailure::microphone));
  EXPECT_NE(refused.error().text.find("ardeno_voice"), std::string::npos) << refused.error().text;
  EXPECT_EQ(modules().find("module-loopback"), std::string::npos) << modules();
}

TEST_F(PulseVoiceTest, LeftoversOfCopiesThatNoLongerRunAreRemovedAndARunningCopysStay) {
  load_as(kDeadCopy);
  load_as(kRunningCopy);
  backend_.remove_leftovers();
  const auto left = modules();
  EXPECT_EQ(left.find("ardeno.voice.owner=" + std::to_string(kDeadCopy)), std::string::npos) << left;
  EXPECT_NE(left.find("ardeno.voice.owner=" + std::to_string(kRunningCopy)), std::string::npos) << left;
}

TEST_F(PulseVoiceTest, ACrashedCopysDeviceDoesNotStandInTheWayOfANewOne) {
  load_as(kDeadCopy);
  auto opened = backend_.open(VoiceEvents{.drained = [](std::uint64_t) {}, .ended = [](std::string) {}});
  ASSERT_TRUE(opened) << opened.error().text;
  const auto loaded = modules();
  EXPECT_EQ(loaded.find("ardeno.voice.owner=" + std::to_string(kDeadCopy)), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("ardeno.voice.owner=" + std::to_string(::getpid())), std::string::npos) << loaded;
}

TEST_F(PulseVoiceTest, ARunningCopysDeviceIsLeftAloneAndNamedAsTheReason) {
  load_as(kRunningCopy);
  auto opened = backend_.open(VoiceEvents{.drained = [](std::uint64_t) {}, .ended = [](std::string) {}});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, static_cast<int>(VoiceFailure::failed));
  EXPECT_NE(opened.error().text.find(std::to_string(kRunningCopy)), std::string::npos) << opened.error().text;
  EXPECT_NE(modules().find("ardeno.voice.owner=" + std::to_string(kRunningCopy)), std::string::npos) << modules();
}

TEST_F(PulseVoiceTest, ADeviceRemovedFromOutsideEndsWithTheServersReason) {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> ended;
  auto opened = backend_.open(VoiceEvents{.drained = [](std::uint64_t) {},
                                          .ended =
                                              [&](std::string reason) {
                                                std::lock_guard lock(mutex);
                                                ended = std::move(reason);
                                                changed.notify_all();
                                              }});
  ASSERT_TRUE(opened) << opened.error().text;
  ASSERT_TRUE(daemon_->pactl("unload-module module-null-sink"));
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return ended.has_value(); }));
}

}  // namespace
}  // namespace ardeno::audio
