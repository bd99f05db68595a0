// The capture commands over a fake backend: arguments, ids, stops, page ends.
#include "audio/audio_commands.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

#include "audio/end_reason.h"
#include "audio/start_options.h"
#include "fake_capture.h"

namespace ardeno::audio {
namespace {

using json = nlohmann::ordered_json;
using testing::FakeBackend;
using testing::RecordingChannel;

// The command table as the shell sees it, with channels 1..4 known to the page.
struct CommandsFixture : ::testing::Test {
  // Registration binds the commands to this fixture's own state and fake backend, so tests can
  // later query, stop or remove captures through the same AudioState the commands use.
  CommandsFixture() { register_audio_commands(table, state, backend); }

  // Runs a command the way the shell would. Channel ids in the arguments resolve to channels[id -
  // 1], so ids 1..4 reach the four recording channels and any other id, such as 0 or 9, resolves
  // to null. An unregistered name yields an error rather than a null dereference.
  Result<json> call(const std::string& name, json args, PageScopePtr page = nullptr) {
    const Command* command = table.find(name);
    if (!command) return make_error("not registered");
    Invocation invocation(
        name, std::move(args),
        [this](std::uint32_t id) -> ChannelPtr {
          // The range check comes first, so id 0 never reaches channels[id - 1], where the
          // unsigned subtraction would wrap around.
          return id >= 1 && id <= channels.size() ? channels[id - 1] : nullptr;
        },
        std::move(page));
    return command->run(invocation);
  }
  // Builds valid audio_start arguments, with PCM on channel 1 and events on channel 2 by default.
  // This is why most tests wait on channel(2) for the "started" event. Channels are passed as
  // {"__channel": n} objects.
  json start_args(const char* source, std::uint32_t pcm = 1, std::uint32_t events = 2) {
    return {{"source", source},
            {"options", json::object()},
            {"pcm", {{"__channel", pcm}}},
            {"events", {{"__channel", events}}}};
  }
  // One-based like the resolver, so channel(2) is channels[1].
  RecordingChannel& channel(std::uint32_t id) { return *channels[id - 1]; }

  CommandTable table;
  std::shared_ptr<AudioState> state = std::make_shared<AudioState>();
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // Four channels, matching the 1..4 range that call() resolves.
  std::vector<std::shared_ptr<RecordingChannel>> channels{
      std::make_shared<RecordingChannel>(), std::make_shared<RecordingChannel>(), std::make_shared<RecordingChannel>(),
      std::make_shared<RecordingChannel>()};
};

// audio_start is registered to run on the main thread, while audio_stop and audio_microphones run
// on the worker thread.
TEST_F(CommandsFixture, CommandsRunOnTheirThreads) {
  EXPECT_EQ(table.find("audio_start")->thread, CommandThread::main);
  EXPECT_EQ(table.find("audio_stop")->thread, CommandThread::worker);
  EXPECT_EQ(table.find("audio_microphones")->thread, CommandThread::worker);
}

// Each case starts from valid arguments and spoils one field. The error must name that argument in
// backticks and also name the command. A wrong value inside options, such as a string for
// communications or a number for microphoneId, is reported against `options` rather than the inner
// field.
TEST_F(CommandsFixture, StartWithBadArgumentsFailsNamingTheArgumentAndStartsNothing) {
  struct Case {
    const char* name;
    std::function<void(json&)> spoil;
    const char* argument;
  };
  const Case cases[] = {
      {"source missing", [](json& a) { a.erase("source"); }, "`source`"},
      {"source of another type", [](json& a) { a["source"] = 1; }, "`source`"},
      {"unknown source", [](json& a) { a["source"] = "speakers"; }, "`source`"},
      {"options missing", [](json& a) { a.erase("options"); }, "`options`"},
      {"options not a record", [](json& a) { a["options"] = "fast"; }, "`options`"},
      {"option of the wrong type", [](json& a) { a["options"]["communications"] = "yes"; }, "`options`"},
      {"microphone id of the wrong type", [](json& a) { a["options"]["microphoneId"] = 5; }, "`options`"},
      {"pcm missing", [](json& a) { a.erase("pcm"); }, "`pcm`"},
      {"events not a channel", [](json& a) { a["events"] = 2; }, "`events`"},
      {"events channel unknown",
       [](json& a) {
         // Channel 9 lies outside the fixture's 1..4, so the resolver returns null and the events
         // channel counts as unknown.
         a["events"] = {{"__channel", 9}};
       },
       "`events`"},
  };
  for (const auto& c : cases) {
    // The cases share one loop, so the trace labels each failure with its case name.
    SCOPED_TRACE(c.name);
    json args = start_args("microphone");
    c.spoil(args);
    auto answer = call("audio_start", args);
    ASSERT_FALSE(answer.ok());
    EXPECT_NE(answer.error().text.find(c.argument), std::string::npos) << answer.error().text;
    EXPECT_NE(answer.error().text.find("`audio_start`"), std::string::npos) << answer.error().text;
  }
  // After all ten rejected calls the backend was never opened and no event reached channel 2, so
  // argument checks finish before any capture starts.
  EXPECT_TRUE(backend->opened().empty());
  EXPECT_TRUE(channel(2).json().empty());
  // Failed calls took no id.
  EXPECT_EQ(call("audio_start", start_args("system")).value(), json(1));
  // Stops the capture directly through the shared state so no worker outlives the test.
  state->stop(1);
}

// Two microphone captures get ids 1 and 2, and each reports exactly once on its own events channel
// (2 and 4). After both stop, a system capture gets id 3, so stopped ids are not handed out again.
TEST_F(CommandsFixture, IdsCountFromOneWhateverTheSourceAndCapturesKeepTheirOwnChannels) {
  EXPECT_EQ(call("audio_start", start_args("microphone", 1, 2)).value(), json(1));
  EXPECT_EQ(call("audio_start", start_args("microphone", 3, 4)).value(), json(2));
  // Workers send "started" asynchronously after audio_start returns, so both event channels are
  // awaited before counting.
  for (std::uint32_t events : {2u, 4u})
    EXPECT_TRUE(channel(events).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  EXPECT_EQ(channel(2).json().size(), 1u);
  EXPECT_EQ(channel(4).json().size(), 1u);
  // A successful stop answers null.
  EXPECT_EQ(call("audio_stop", {{"id", 1}}).value(), json(nullptr));
  EXPECT_EQ(call("audio_stop", {{"id", 2}}).value(), json(nullptr));
  EXPECT_EQ(call("audio_start", start_args("system")).value(), json(3));
  call("audio_stop", {{"id", 3}});
}

// The fake backend records each open with its source and parsed StartOptions. The unknown "volume"
// option and the unknown top-level field must not fail the call. forceEndpointLoopback is not
// given, so it stays false.
TEST_F(CommandsFixture, StartPassesTheOptionsToTheBackendIgnoringUnknownFields) {
  json args = start_args("microphone");
  args["options"] = {{"communications", true}, {"microphoneId", "alsa_input.usb"}, {"volume", 3}};
  args["unknown"] = true;
  ASSERT_TRUE(call("audio_start", args).ok());
  // Waiting for "started" means the worker has already called open before opened() is read.
  ASSERT_TRUE(channel(2).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  call("audio_stop", {{"id", 1}});
  const auto opened = backend->opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first, CaptureSource::microphone);
  EXPECT_TRUE(opened[0].second.communications);
  EXPECT_FALSE(opened[0].second.force_endpoint_loopback);
  EXPECT_EQ(opened[0].second.microphone_id, "alsa_input.usb");
}

// audio_stop must return only after the worker has finished and destroyed its stream, which the
// fake reports through stream_destroyed. Stopping the same id again, or id 77 that never existed,
// still answers null. Only "started" reaches the events channel, because a stopped capture sends
// no "ended".
TEST_F(CommandsFixture, StopJoinsTheWorkerSendsNoEndedAndRepeatsHarmlessly) {
  ASSERT_TRUE(call("audio_start", start_args("microphone")).ok());
  ASSERT_TRUE(channel(2).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  EXPECT_EQ(call("audio_stop", {{"id", 1}}).value(), json(nullptr));
  // The flag is checked right after the call with no waiting, so this passes only if audio_stop
  // waited for the worker.
  EXPECT_TRUE(backend->stream_destroyed.load()) << "audio_stop returned before the worker finished";
  EXPECT_EQ(call("audio_stop", {{"id", 1}}).value(), json(nullptr));
  EXPECT_EQ(call("audio_stop", {{"id", 77}}).value(), json(nullptr));
  const auto sent = channel(2).json();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["kind"], "started");
  // Arguments without an id are an error, unlike an unknown id.
  EXPECT_FALSE(call("audio_stop", json::object()).ok());
}

// A sound server that hangs while a capture opens must not keep the shell's worker in audio_stop.
TEST_F(CommandsFixture, StopGivesUpWaitingForAWorkerStuckOpeningItsDevice) {
  // The open hook blocks on this condition until hang is cleared, standing in for a device that
  // does not answer.
  std::mutex mutex;
  std::condition_variable released;
  bool hang = true;
  backend->on_open = [&] {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return !hang; });
  };
  ASSERT_TRUE(call("audio_start", start_args("microphone")).ok());
  // Runs the stop on its own thread so it can be timed. It must answer within five times
  // AudioState::kStopWait even though the worker is still blocked in open.
  auto stopping = std::async(std::launch::async, [&] { return call("audio_stop", {{"id", 1}}); });
  const bool answered = stopping.wait_for(AudioState::kStopWait * 5) == std::future_status::ready;
  {
    std::lock_guard lock(mutex);
    hang = false;
  }
  // The device is released whether or not the stop answered in time, so the stuck worker can
  // finish before the test ends.
  released.notify_all();
  ASSERT_TRUE(answered) << "audio_stop waits for as long as the device hangs";
  EXPECT_EQ(stopping.get().value(), json(nullptr));
  // Left alone, the worker still ends: once the device answers it sees its stop and closes.
  ASSERT_TRUE(channel(2).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  // Polls for up to about five seconds (500 × 10 ms) for the abandoned worker to destroy its
  // stream.
  for (int i = 0; i < 500 && !backend->stream_destroyed.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(backend->stream_destroyed.load());
}

// The fake open fails with permission_denied, yet audio_start still returns id 1, because the
// failure arrives later as a single "ended" event. Stopping that finished capture answers null and
// adds no second event.
TEST_F(CommandsFixture, CaptureThatEndedByItselfStillAnswersStop) {
  backend->open_error = capture_error(EndReason::permission_denied, "connect: Access denied");
  ASSERT_EQ(call("audio_start", start_args("microphone")).value(), json(1));
  ASSERT_TRUE(channel(2).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  EXPECT_EQ(channel(2).json()[0]["reason"], "permission_denied");
  EXPECT_EQ(call("audio_stop", {{"id", 1}}).value(), json(nullptr));
  EXPECT_EQ(channel(2).json().size(), 1u);
}

// Each MicrophoneInfo becomes an object with id, name and is_default. A listing error passes
// through with its text unchanged.
TEST_F(CommandsFixture, MicrophonesAreListedOrTheBackendErrorPassesThrough) {
  backend->microphones = {{"alsa_input.usb", "USB Mic", true}, {"alsa_input.pci", "alsa_input.pci", false}};
  EXPECT_EQ(call("audio_microphones", json::object()).value(),
            json::parse(R"([{"id":"alsa_input.usb","name":"USB Mic","is_default":true},
                            {"id":"alsa_input.pci","name":"alsa_input.pci","is_default":false}])"));
  backend->list_error = make_error("connect to the sound server: Connection refused");
  auto failed = call("audio_microphones", json::object());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text, "connect to the sound server: Connection refused");
}

TEST_F(CommandsFixture, TableShutdownStopsCapturesNobodyStopped) {
  ASSERT_TRUE(call("audio_start", start_args("system")).ok());
  ASSERT_TRUE(channel(2).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  // Destroying the last owners of AudioState must stop and wait for the capture nobody stopped, so
  // the fake stream is already destroyed by the check below.
  table = CommandTable{};  // the last owners of the state go: it must join, not terminate
  state.reset();
  EXPECT_TRUE(backend->stream_destroyed.load());
}

// Each capture belongs to the PageScope given with its audio_start. Running the old page's end
// hooks removes capture 1 from the state and leaves capture 2 alone.
TEST_F(CommandsFixture, CapturesEndWithThePageThatStartedThem) {
  auto old_page = std::make_shared<PageScope>();
  auto new_page = std::make_shared<PageScope>();
  ASSERT_TRUE(call("audio_start", start_args("microphone", 1, 2), old_page).ok());
  ASSERT_TRUE(call("audio_start", start_args("system", 3, 4), new_page).ok());
  for (const auto& hook : old_page->end()) hook();
  EXPECT_FALSE(state->remove(1).has_value()) << "the old page's capture is still in the table";
  auto kept = state->remove(2);
  ASSERT_TRUE(kept.has_value()) << "the new page's capture was stopped too";
  // remove() was only a probe here, so the entry goes back under id 2 and the audio_stop below
  // finds and stops it.
  state->insert(2, std::move(*kept));
  call("audio_stop", {{"id", 2}});
}

TEST_F(CommandsFixture, WorkersAreNamedAfterTheirSource) {
  std::mutex mutex;
  std::vector<std::string> names;
  // on_open runs on the worker thread that opens the stream, so pthread_self() there names that
  // worker.
  backend->on_open = [&] {
    // 16 bytes hold the 15 kept characters plus the terminator.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    std::lock_guard lock(mutex);
    names.emplace_back(name);
  };
  ASSERT_TRUE(call("audio_start", start_args("microphone", 1, 2)).ok());
  ASSERT_TRUE(call("audio_start", start_args("system", 3, 4)).ok());
  for (std::uint32_t events : {2u, 4u})
    ASSERT_TRUE(channel(events).wait_for_json([](const auto& sent) { return !sent.empty(); }));
  call("audio_stop", {{"id", 1}});
  call("audio_stop", {{"id", 2}});
  // The two workers may open in either order, so names are sorted before comparing.
  std::sort(names.begin(), names.end());
  // Linux keeps 15 bytes of a thread's name.
  EXPECT_EQ(names, (std::vector<std::string>{"capture-microph", "capture-system"}));
}

// A null value is treated like an absent field for both microphoneId and communications. The
// second parse shows that forceEndpointLoopback is read from its camelCase key.
TEST(StartOptionsTest, AbsentAndNullFieldsTakeTheirDefaults) {
  auto options = parse_start_options(json::parse(R"({"microphoneId":null,"communications":null})"));
  ASSERT_TRUE(options.ok());
  EXPECT_FALSE(options.value().communications);
  EXPECT_FALSE(options.value().force_endpoint_loopback);
  EXPECT_FALSE(options.value().microphone_id.has_value());
  EXPECT_TRUE(parse_start_options(json::parse(R"({"forceEndpointLoopback":true})")).value().force_endpoint_loopback);
}

}  // namespace
}  // namespace ardeno::audio
