// The PulseAudio backend against a real, private PulseAudio daemon: a null sink as the output
// device and pipe sources as microphones, fed with speech from flite.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/audio_commands.h"
#include "audio/pulse/pulse_backend.h"
#include "fake_capture.h"
#include "pulse_daemon.h"

namespace ardeno::audio {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;
using testing::PulseDaemon;
using testing::RecordingChannel;
using Bytes = std::vector<std::uint8_t>;

// Upper bound on every wait for events or PCM from the real daemon.
constexpr auto kGenerous = std::chrono::seconds(15);

// Sum of squared samples over little-endian signed 16-bit pairs, ignoring a trailing odd byte.
// Dividing by the sample count and taking the root gives the RMS levels the tests compare.
double energy(const Bytes& pcm) {
  double sum = 0;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    // The low byte comes first, and the int16_t cast makes the high bit the sign: bytes 0x00 0x80
    // become -32768.
    const auto sample = static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8));
    sum += static_cast<double>(sample) * sample;
  }
  return sum;
}

// Joins PCM messages in arrival order into one buffer.
Bytes concatenated(const std::vector<Bytes>& messages) {
  Bytes all;
  for (const auto& m : messages) all.insert(all.end(), m.begin(), m.end());
  return all;
}

// Spoken English as 16 kHz mono s16le, made by flite and converted by sox.
Bytes make_speech(const std::string& dir) {
  const std::string wav = dir + "/speech.wav", raw = dir + "/speech.raw";
  const std::string text = "The quick brown fox jumps over the lazy dog. Subtitles appear while people speak.";
  // If either tool fails the result is empty, which callers catch with their check for more than
  // 32000 bytes, one second of audio.
  if (!testing::run_shell("flite -t '" + text + "' -o " + wav + " && sox " + wav +
                          " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + raw))
    return {};
  std::ifstream file(raw, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Writes audio into a pipe source's FIFO in real time, 100 ms at a time, then stops.
class FifoFeeder {
 public:
  // The thread starts in the initializer list and uses stop_ and done_. Both are declared before
  // thread_, so they are initialised before it runs.
  FifoFeeder(std::string fifo, Bytes audio)
      : thread_([fifo = std::move(fifo), audio = std::move(audio), this] {
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          if (fd < 0) return;
          // 3200 bytes is 100 ms of 16 kHz mono 16-bit audio, and the 100 ms sleep paces the
          // writes to real time. The last chunk may be shorter.
          for (std::size_t at = 0; at < audio.size() && !stop_.load(); at += 3200) {
            const std::size_t n = std::min<std::size_t>(3200, audio.size() - at);
            if (::write(fd, audio.data() + at, n) < 0) break;
            std::this_thread::sleep_for(100ms);
          }
          ::close(fd);
          done_.store(true);
        }) {}
  // Raising stop_ ends the write loop at its next chunk, and the join then waits for the thread to
  // finish.
  ~FifoFeeder() {
    stop_.store(true);
    thread_.join();
  }
  bool done() const { return done_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// One capture's id and its two recording channels, which call() exposes to the command's resolver.
struct Capture {
  std::uint32_t id = 0;
  std::shared_ptr<RecordingChannel> pcm = std::make_shared<RecordingChannel>();
  std::shared_ptr<RecordingChannel> events = std::make_shared<RecordingChannel>();

  // Waits up to kGenerous for the event at that index. nullopt means it did not arrive in time.
  std::optional<json> event(std::size_t index) const {
    if (!events->wait_for_json([&](const auto& sent) { return sent.size() > index; }, kGenerous)) return std::nullopt;
    return events->json()[index];
  }
};

class PulseCaptureTest : public ::testing::Test {
 protected:
  // Two microphones (the first is the default) and one output device.
  virtual std::vector<std::string> modules() const {
    // Both pipe sources take 16 kHz mono s16le, the format the feeder and make_speech produce.
    return {
        "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers",
        "load-module module-pipe-source source_name=headset file={dir}/headset.fifo format=s16le rate=16000 "
        "channels=1 source_properties=device.description=Headset",
        "load-module module-pipe-source source_name=webcam file={dir}/webcam.fifo format=s16le rate=16000 "
        "channels=1 source_properties=device.description=Webcam",
        "set-default-source headset",
        "set-default-sink speakers",
    };
  }

  // A failed ASSERT in SetUp skips the test body, so nothing runs against a daemon that did not
  // start.
  void SetUp() override {
    daemon_ = std::make_unique<PulseDaemon>(modules());
    ASSERT_TRUE(daemon_->running()) << "the private PulseAudio daemon did not start:\n" << daemon_->log();
    register_audio_commands(table_, state_, backend_);
  }
  void TearDown() override {
    // Dropping the table releases its references to the state, so the reset below drops the last
    // owner.
    table_ = CommandTable{};
    state_.reset();  // joins every capture before the daemon goes
    daemon_.reset();
  }

  // Rebuilds the channel list from captures_ on every call: capture k gets id 2k for PCM and 2k+1
  // for events. The lambda holds its own copy of the list, so captures added later do not change
  // an invocation already built.
  Result<json> call(const std::string& name, json args) {
    std::vector<ChannelPtr> channels;
    for (auto& c : captures_) {
      channels.push_back(c->pcm);
      channels.push_back(c->events);
    }
    Invocation invocation(name, std::move(args), [channels](std::uint32_t id) -> ChannelPtr {
      return id < channels.size() ? channels[id] : nullptr;
    });
    return table_.find(name)->run(invocation);
  }

  // The Capture is appended first, so its channels are in the list call() builds. Its ids follow
  // from the list size; for example, the third capture gets pcm 4 and events 5. If the start
  // fails, id stays 0. Captures live behind unique_ptr, so returned references stay valid as the
  // vector grows.
  Capture& start(const char* source, json options = json::object()) {
    captures_.push_back(std::make_unique<Capture>());
    const std::uint32_t pcm = static_cast<std::uint32_t>(captures_.size() * 2 - 2);
    auto answer = call("audio_start", {{"source", source},
                                       {"options", options},
                                       {"pcm", {{"__channel", pcm}}},
                                       {"events", {{"__channel", pcm + 1}}}});
    EXPECT_TRUE(answer.ok());
    if (answer.ok()) captures_.back()->id = answer.value().get<std::uint32_t>();
    return *captures_.back();
  }

  void stop(const Capture& capture) { EXPECT_EQ(call("audio_stop", {{"id", capture.id}}).value(), json(nullptr)); }

  std::unique_ptr<PulseDaemon> daemon_;
  CommandTable table_;
  std::shared_ptr<AudioState> state_ = std::make_shared<AudioState>();
  // The test's own children (pacat) play the apps; only the test process itself is "ours".
  std::shared_ptr<CaptureBackend> backend_ =
      std::make_shared<pulse::PulseBackend>([](int pid) { return pid == static_cast<int>(::getpid()); });
  std::vector<std::unique_ptr<Capture>> captures_;
};

// Only the two pipe sources are listed. The null sink's monitor is left out, names come from
// device.description, and only headset is marked default.
TEST_F(PulseCaptureTest, MicrophonesListBothPipeSourcesWithExactlyOneDefaultAndNoMonitor) {
  auto answer = call("audio_microphones", json::object());
  ASSERT_TRUE(answer.ok()) << answer.error().text;
  EXPECT_EQ(answer.value(), json::parse(R"([{"id":"headset","name":"Headset","is_default":true},
                                            {"id":"webcam","name":"Webcam","is_default":false}])"));
}

TEST_F(PulseCaptureTest, MicrophoneCaptureDeliversTheFedSpeech) {
  const Bytes speech = make_speech(daemon_->dir());
  ASSERT_GT(speech.size(), 32000u) << "flite and sox must be installed";

  Capture& mic = start("microphone");
  const auto started = mic.event(0);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, json({{"kind", "started"},
                            {"source", "microphone"},
                            {"backend", "microphone"},
                            {"device", "Headset"},
                            {"fallback_reason", nullptr}}));
  {
    // A pipe source sends nothing without a writer, so a second of silence pushes out the tail.
    Bytes fed = speech;
    // 32000 zero bytes make one second at 16 kHz mono 16-bit.
    fed.resize(speech.size() + 32000, 0);
    FifoFeeder feeder(daemon_->dir() + "/headset.fifo", fed);
    // fed.size() / 3200 is the number of 100 ms messages the fed audio fills. Leaving the block
    // destroys the feeder, which waits for its thread.
    ASSERT_TRUE(mic.pcm->wait_for_bytes(fed.size() / 3200, std::chrono::seconds(30)));
  }
  stop(mic);

  const auto messages = mic.pcm->bytes();
  // Every PCM message is exactly 3200 bytes, 100 ms of audio.
  for (const auto& m : messages) ASSERT_EQ(m.size(), 3200u);
  const double file_rms = std::sqrt(energy(speech) / (speech.size() / 2.0));
  // Both levels divide by the speech's sample count, so the appended silence adds nothing to
  // either. They must agree within 10 %.
  const double captured_rms = std::sqrt(energy(concatenated(messages)) / (speech.size() / 2.0));
  EXPECT_NEAR(captured_rms, file_rms, file_rms * 0.1);
  EXPECT_EQ(mic.events->json().size(), 1u) << "a stopped capture sends no \"ended\"";
}

// With nothing playing, the system capture runs as endpoint loopback on the speakers' monitor. It
// explains the fallback with a reason starting "process loopback: ", and it sends 100 ms messages
// of zero samples.
TEST_F(PulseCaptureTest, SystemCaptureWhileNothingPlaysDeliversZeroMessages) {
  Capture& system = start("system");
  const auto started = system.event(0);
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["backend"], "endpoint_loopback");
  EXPECT_EQ((*started)["device"], "Speakers");
  ASSERT_TRUE((*started)["fallback_reason"].is_string());
  // rfind(prefix, 0) == 0 tests that the string starts with prefix.
  EXPECT_EQ((*started)["fallback_reason"].get<std::string>().rfind("process loopback: ", 0), 0u);

  // 20 messages of 100 ms each.
  ASSERT_TRUE(system.pcm->wait_for_bytes(20, kGenerous));  // two seconds of audio
  stop(system);
  for (const auto& m : system.pcm->bytes()) EXPECT_EQ(m, Bytes(3200, 0));
}

// Forcing endpoint loopback gives the same backend and device as the fallback, but with a fixed
// reason.
TEST_F(PulseCaptureTest, ForcedEndpointLoopbackSaysSo) {
  Capture& system = start("system", {{"forceEndpointLoopback", true}});
  const auto started = system.event(0);
  ASSERT_TRUE(started);
  EXPECT_EQ(*started, json({{"kind", "started"},
                            {"source", "system"},
                            {"backend", "endpoint_loopback"},
                            {"device", "Speakers"},
                            {"fallback_reason", "forced in diagnostics"}}));
}

TEST_F(PulseCaptureTest, SystemCaptureReceivesSpeechPlayedIntoTheSink) {
  const Bytes speech = make_speech(daemon_->dir());
  ASSERT_GT(speech.size(), 32000u) << "flite and sox must be installed";
  Capture& system = start("system");
  ASSERT_TRUE(system.event(0));

  // Once pacat has returned, the current message count marks the end of playback. Five more
  // messages collect what was still delayed in the sink.
  ASSERT_TRUE(testing::run_shell("pacat --playback --device=speakers --format=s16le --rate=16000 --channels=1 " +
                                 daemon_->dir() + "/speech.raw"));
  const std::size_t after_playback = system.pcm->bytes().size();
  ASSERT_TRUE(system.pcm->wait_for_bytes(after_playback + 5, kGenerous));  // the tail of the sink's latency
  stop(system);

  // The sink resamples to 44.1 kHz stereo and the monitor back to 16 kHz: close, not exact.
  const double file_rms = std::sqrt(energy(speech) / (speech.size() / 2.0));
  const double captured_rms = std::sqrt(energy(concatenated(system.pcm->bytes())) / (speech.size() / 2.0));
  // The tolerance is 25 %, wider than the microphone test's 10 %.
  EXPECT_NEAR(captured_rms, file_rms, file_rms * 0.25);
}

// Choosing webcam explicitly and then unloading its module ends the capture as device_invalidated
// with a text detail. The later stop adds no event, so there are exactly two.
TEST_F(PulseCaptureTest, UnloadingTheRecordedPipeSourceEndsTheCaptureAsInvalidated) {
  Capture& mic = start("microphone", {{"microphoneId", "webcam"}});
  ASSERT_TRUE(mic.event(0));
  // Looks up the module index that unload-module needs for this source.
  const std::string module = daemon_->module_of_source("webcam");
  ASSERT_FALSE(module.empty());
  ASSERT_TRUE(daemon_->pactl("unload-module " + module));

  const auto ended = mic.event(1);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["kind"], "ended");
  EXPECT_EQ((*ended)["reason"], "device_invalidated");
  EXPECT_TRUE((*ended)["detail"].is_string());
  stop(mic);
  EXPECT_EQ(mic.events->json().size(), 2u);
}

TEST_F(PulseCaptureTest, RemovingTheOutputDeviceEndsTheSystemCaptureAsInvalidated) {
  Capture& system = start("system");
  ASSERT_TRUE(system.event(0));
  // Unloading by module name removes the only sink, and with it the monitor the system capture
  // records.
  ASSERT_TRUE(daemon_->pactl("unload-module module-null-sink"));
  const auto ended = system.event(1);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["reason"], "device_invalidated");
}

// One capture follows the default source; the other names webcam and asks for communications.
// Changing the default ends only the first, with default_device_changed and a null detail.
TEST_F(PulseCaptureTest, NewDefaultSourceEndsTheDefaultCaptureButNotTheChosenOne) {
  Capture& on_default = start("microphone");
  Capture& chosen = start("microphone", {{"microphoneId", "webcam"}, {"communications", true}});
  ASSERT_TRUE(on_default.event(0));
  const auto chosen_started = chosen.event(0);
  ASSERT_TRUE(chosen_started);
  EXPECT_EQ((*chosen_started)["device"], "Webcam");
  EXPECT_TRUE((*chosen_started)["fallback_reason"].is_null());

  // Only the communications capture asks for echo cancellation, and none takes the phone role.
  const auto outputs = daemon_->pactl("list source-outputs");
  ASSERT_TRUE(outputs);
  // The echo-cancel property must occur exactly once: searching again after the first match must
  // find no other filter.want.
  const auto first = outputs->find("filter.want = \"echo-cancel\"");
  EXPECT_NE(first, std::string::npos) << *outputs;
  EXPECT_EQ(outputs->find("filter.want", first + 1), std::string::npos) << *outputs;
  EXPECT_EQ(outputs->find("media.role = \"phone\""), std::string::npos) << *outputs;

  ASSERT_TRUE(daemon_->pactl("set-default-source webcam"));
  const auto ended = on_default.event(1);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, json({{"kind", "ended"}, {"reason", "default_device_changed"}, {"detail", nullptr}}));

  // The chosen capture still runs: audio fed now reaches it.
  FifoFeeder feeder(daemon_->dir() + "/webcam.fifo", Bytes(32000, 0x11));
  // Feeding webcam after the change still delivers at least five messages to the chosen capture,
  // which has sent nothing beyond "started".
  EXPECT_TRUE(chosen.pcm->wait_for_bytes(5, kGenerous));
  EXPECT_EQ(chosen.events->json().size(), 1u);
}

// The page reopens a capture whose device went away (a few times a minute); a sound server that
// restarts is such a case, and the capture opened again meanwhile waits for it to be back.
TEST_F(PulseCaptureTest, ARestartedSoundServerEndsCapturesAsGoneDevicesAndTheyOpenAgainOnceItIsBack) {
  // Stopping the daemon ends both captures as device_invalidated, with details that mention the
  // sound server. Captures started while it is down must wait and then send "started" once it is
  // back, rather than ending.
  Capture& mic = start("microphone");
  Capture& system = start("system");
  ASSERT_TRUE(mic.event(0));
  ASSERT_TRUE(system.event(0));
  daemon_->stop();
  for (Capture* capture : {&mic, &system}) {
    const auto ended = capture->event(1);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["reason"], "device_invalidated");
    EXPECT_NE((*ended)["detail"].get<std::string>().find("sound server"), std::string::npos) << *ended;
  }

  // Opened again at once, while the server is still down, as the page does.
  Capture& mic_again = start("microphone");
  Capture& system_again = start("system");
  // Keeps the server down for 1.5 s while the new captures are already trying to open.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(daemon_->start()) << daemon_->log();
  for (Capture* capture : {&mic_again, &system_again}) {
    const auto started = capture->event(0);
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["kind"], "started") << *started;
  }
  // The headset pipe needs a writer to produce audio. The system capture records the sink's
  // monitor, which needs no feeder.
  FifoFeeder feeder(daemon_->dir() + "/headset.fifo", Bytes(32000, 0x11));
  EXPECT_TRUE(mic_again.pcm->wait_for_bytes(5, kGenerous));
  EXPECT_TRUE(system_again.pcm->wait_for_bytes(5, kGenerous));
}

TEST_F(PulseCaptureTest, NewDefaultSinkEndsTheSystemCapture) {
  Capture& system = start("system");
  ASSERT_TRUE(system.event(0));
  // Loading a second sink and making it the default ends the system capture with
  // default_device_changed.
  ASSERT_TRUE(daemon_->pactl("load-module module-null-sink sink_name=hdmi"));
  ASSERT_TRUE(daemon_->pactl("set-default-sink hdmi"));
  const auto ended = system.event(1);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["reason"], "default_device_changed");
}

// An unknown id and a sink monitor's id are both refused as microphones. Each capture opens the
// default headset instead and names the refusal in fallback_reason. Because both now follow the
// default, changing it ends both.
TEST_F(PulseCaptureTest, UnusableChosenMicrophoneFallsBackToTheWatchedDefault) {
  const struct {
    const char* id;
    const char* reason_part;
  } cases[] = {{"no-such-microphone", "No such entity"}, {"speakers.monitor", "monitor"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Capture& mic = start("microphone", {{"microphoneId", c.id}});
    const auto started = mic.event(0);
    ASSERT_TRUE(started);
    EXPECT_EQ((*started)["backend"], "microphone");
    EXPECT_EQ((*started)["device"], "Headset");
    const std::string reason = (*started)["fallback_reason"].get<std::string>();
    EXPECT_EQ(reason.rfind("chosen microphone unavailable: ", 0), 0u) << reason;
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
  }
  // Both fell back to the default, so both follow it.
  ASSERT_TRUE(daemon_->pactl("set-default-source webcam"));
  // Here captures_ holds only the two fallback captures, so both must end.
  for (auto& capture : captures_) {
    const auto ended = capture->event(1);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["reason"], "default_device_changed");
  }
}

// A server without any sound device.
class BarePulseTest : public PulseCaptureTest {
 protected:
  // With no modules loaded, the daemon has neither a sink nor a source.
  std::vector<std::string> modules() const override { return {}; }
};

// Even with headset named explicitly, both captures end at once as no_device, with "ended" as
// their first event, and the microphone list is empty.
TEST_F(BarePulseTest, WithoutDevicesCapturesEndWithNoDeviceAndNoMicrophoneIsListed) {
  Capture& mic = start("microphone", {{"microphoneId", "headset"}});
  Capture& system = start("system");
  for (Capture* capture : {&mic, &system}) {
    const auto ended = capture->event(0);
    ASSERT_TRUE(ended);
    EXPECT_EQ((*ended)["kind"], "ended");
    EXPECT_EQ((*ended)["reason"], "no_device");
    EXPECT_TRUE((*ended)["detail"].is_string());
  }
  EXPECT_EQ(call("audio_microphones", json::object()).value(), json::array());

  // An output device alone brings its monitor, which is still no microphone.
  ASSERT_TRUE(daemon_->pactl("load-module module-null-sink sink_name=speakers"));
  // After a sink is loaded, a default microphone capture still ends as no_device, because the
  // sink's monitor is not taken as a microphone.
  Capture& again = start("microphone");
  const auto ended = again.event(0);
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["reason"], "no_device");
  EXPECT_EQ(call("audio_microphones", json::object()).value(), json::array());
}

// Plays raw 16 kHz mono audio into the speakers as an app of the given name, on its own thread.
class AppPlayer {
 public:
  // pacat labels its stream with application.name, the name the app capture and app list see. The
  // destructor joins the thread, so leaving the scope waits until playback is over.
  AppPlayer(const std::string& app, const std::string& raw_file)
      : thread_([command = "pacat --playback --device=speakers --format=s16le --rate=16000 --channels=1 "
                           "--property=application.name=" +
                           app + " " + raw_file] { testing::run_shell(command); }) {}
  ~AppPlayer() { thread_.join(); }

 private:
  std::thread thread_;
};

class AppCaptureTest : public PulseCaptureTest {
 protected:
  void SetUp() override {
    PulseCaptureTest::SetUp();
    speech_ = make_speech(daemon_->dir());
    ASSERT_GT(speech_.size(), 32000u) << "flite and sox must be installed";
    speech_file_ = daemon_->dir() + "/speech.raw";
    tone_file_ = daemon_->dir() + "/tone.raw";
    // A six-second 440 Hz tone at half volume, written next to the speech file.
    ASSERT_TRUE(testing::run_shell("sox -n -r 16000 -c 1 -b 16 -e signed-integer -t raw " + tone_file_ +
                                   " synth 6 sine 440 vol 0.5"));
  }

  // Waits for the app event saying `playing`, after the events seen so far.
  bool app_event(Capture& capture, bool playing) {
    // seen_ counts the events already consumed, so only a newer app event satisfies this wait. For
    // example, with 3 events seen, a stale "playing": false at index 2 cannot end the next wait
    // for false. Afterwards seen_ moves past every event received so far.
    const std::size_t after = seen_;
    const bool arrived = capture.events->wait_for_json(
        [&](const auto& events) {
          for (std::size_t i = after; i < events.size(); ++i)
            if (events[i]["kind"] == "app" && events[i]["playing"] == playing) return true;
          return false;
        },
        kGenerous);
    seen_ = capture.events->json().size();
    return arrived;
  }

  // True if any "ended" event was sent.
  static bool ended(const Capture& capture) {
    for (const auto& event : capture.events->json())
      if (event["kind"] == "ended") return true;
    return false;
  }

  Bytes speech_;
  std::string speech_file_, tone_file_;
  std::size_t seen_ = 0;
};

// The capture asks for Lecture by name and binary and reports backend app_stream with the app as
// its device. The tone from Music plays into the same sink at the same time, yet the captured
// level must match the speech alone within 25 %.
TEST_F(AppCaptureTest, CapturingOneAppHearsOnlyThatAppWhileAnotherPlaysAtOnce) {
  Capture& lecture = start("system", {{"app", {{"name", "Lecture"}, {"binary", "pacat"}}}});
  const auto started = lecture.event(0);
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["backend"], "app_stream");
  EXPECT_EQ((*started)["device"], "Lecture");
  ASSERT_TRUE(app_event(lecture, false));  // nothing plays yet: the capture waits, with silence
  EXPECT_TRUE(lecture.pcm->wait_for_bytes(3, kGenerous));

  {
    AppPlayer music("Music", tone_file_);
    AppPlayer talk("Lecture", speech_file_);
    // Both players wait for playback when the block ends, so the next wait sees the app stop.
    ASSERT_TRUE(app_event(lecture, true));
  }
  ASSERT_TRUE(app_event(lecture, false));
  stop(lecture);
  EXPECT_FALSE(ended(lecture));

  // The tone is far louder than the speech: any of it would show in the level.
  const double file_rms = std::sqrt(energy(speech_) / (speech_.size() / 2.0));
  const double captured_rms = std::sqrt(energy(concatenated(lecture.pcm->bytes())) / (speech_.size() / 2.0));
  EXPECT_NEAR(captured_rms, file_rms, file_rms * 0.25);
}

// Two rounds each start and end a new Lecture stream, and every round must bring audible energy. A
// tone stream is then moved to hdmi while playing. The capture must record hdmi's monitor and
// never send "ended".
TEST_F(AppCaptureTest, TheCaptureFollowsTheAppAcrossStreamRestartsAndOutputMovesAndWaitsWhileItIsGone) {
  ASSERT_TRUE(daemon_->pactl("load-module module-null-sink sink_name=hdmi"));
  Capture& lecture = start("system", {{"app", {{"name", "Lecture"}}}});
  ASSERT_TRUE(lecture.event(0));
  ASSERT_TRUE(app_event(lecture, false));

  // Energy of the PCM received from the given message index on, used to check that a phase
  // delivered sound.
  const auto heard_since = [&](std::size_t message) {
    const auto all = lecture.pcm->bytes();
    return energy(concatenated(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(message), all.end())));
  };

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::size_t before = lecture.pcm->bytes().size();
    {
      AppPlayer talk("Lecture", speech_file_);
      ASSERT_TRUE(app_event(lecture, true));
    }
    ASSERT_TRUE(app_event(lecture, false));  // the stream ended: the app is gone for now
    EXPECT_GT(heard_since(before), 0.0);
  }

  // Moved to another output device while it plays: the capture goes on there. (A null sink that
  // wakes up swallows a second or two of what it is given first, hence the long tone.)
  std::size_t after_move = 0;
  {
    AppPlayer tone("Lecture", tone_file_);
    ASSERT_TRUE(app_event(lecture, true));
    std::optional<std::string> inputs;
    // Polls for up to five seconds until the sink input shows up in the listing.
    for (int tries = 0; tries < 50; ++tries) {
      inputs = daemon_->pactl("list short sink-inputs");
      if (inputs && !inputs->empty()) break;
      std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(inputs && !inputs->empty());
    // The text before the first tab is the first sink input's index.
    ASSERT_TRUE(daemon_->pactl("move-sink-input " + inputs->substr(0, inputs->find('\t')) + " hdmi"));
    std::this_thread::sleep_for(1s);
    after_move = lecture.pcm->bytes().size();
    // Recording the new device's monitor, not the old one's.
    const auto sources = daemon_->pactl("list short sources");
    const auto outputs = daemon_->pactl("list short source-outputs");
    ASSERT_TRUE(sources && outputs);
    // Finds the start of the line naming hdmi.monitor and takes its index column. That index must
    // appear as a tab-delimited field in the source-outputs listing.
    const auto hdmi = sources->rfind('\n', sources->find("hdmi.monitor"));
    const std::string hdmi_index = sources->substr(
        hdmi == std::string::npos ? 0 : hdmi + 1,
        sources->find('\t', hdmi == std::string::npos ? 0 : hdmi + 1) - (hdmi == std::string::npos ? 0 : hdmi + 1));
    EXPECT_NE(outputs->find("\t" + hdmi_index + "\t"), std::string::npos) << *sources << *outputs;
  }
  ASSERT_TRUE(app_event(lecture, false));
  EXPECT_GT(heard_since(after_move), 0.0);
  EXPECT_FALSE(ended(lecture));
  stop(lecture);
}

// The watch sends a JSON array of apps on its channel: first empty, then including Lecture with
// binary pacat and a null icon while it plays, then empty again. The recording channel is placed
// as the first capture's PCM channel so that id 0 resolves to it.
TEST_F(PulseCaptureTest, TheAppListNamesPlayingAppsAndFollowsThemComingAndGoing) {
  const Bytes speech = make_speech(daemon_->dir());
  ASSERT_GT(speech.size(), 32000u) << "flite and sox must be installed";
  auto apps = std::make_shared<RecordingChannel>();
  captures_.push_back(std::make_unique<Capture>());
  captures_.back()->pcm = apps;
  const auto id = call("audio_apps_watch", {{"apps", {{"__channel", 0}}}});
  ASSERT_TRUE(id.ok());
  // The predicate looks only at the latest list, so earlier lists cannot satisfy it.
  const auto lists_with = [&](const std::string& name) {
    return [name](const std::vector<json>& lists) {
      for (const auto& app : lists.back())
        if (app["name"] == name) return true;
      return false;
    };
  };
  ASSERT_TRUE(apps->wait_for_json([](const auto& lists) { return !lists.empty(); }, kGenerous));
  EXPECT_EQ(apps->json().front(), json::array());
  {
    AppPlayer talk("Lecture", daemon_->dir() + "/speech.raw");
    ASSERT_TRUE(apps->wait_for_json(lists_with("Lecture"), kGenerous));
    const json entry = apps->json().back().front();
    EXPECT_EQ(entry["binary"], "pacat");
    EXPECT_TRUE(entry["icon"].is_null());  // no icon lookup here
  }
  ASSERT_TRUE(apps->wait_for_json([](const auto& lists) { return lists.back().empty(); }, kGenerous));
  // Unwatch takes the id returned by the watch and answers null.
  EXPECT_EQ(call("audio_apps_unwatch", {{"id", id.value()}}).value(), json(nullptr));
}

}  // namespace
}  // namespace ardeno::audio
