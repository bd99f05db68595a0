// The voice commands over a fake device: arguments, one device at a time, page ends, failures.
#include "audio/voice_commands.h"

#include <gtest/gtest.h>

#include "fake_capture.h"

namespace ardeno::audio {
namespace {

using json = nlohmann::ordered_json;
using testing::RecordingChannel;

// One log shared by every fake, so the order of open, play, mix, unmix and close across separate
// objects can be asserted. swept counts the calls to remove_leftovers.
struct Journal {
  std::vector<std::string> lines;
  int swept = 0;
};

class FakeVoiceDevice final : public VoiceDevice {
 public:
  FakeVoiceDevice(std::shared_ptr<Journal> journal, int number) : journal_(std::move(journal)), number_(number) {}
  // Closing a device is observed as its destruction, so a "close N" line shows when the commands
  // let go of device N.
  ~FakeVoiceDevice() override { journal_->lines.push_back("close " + std::to_string(number_)); }
  void play(std::vector<std::int16_t> samples, std::uint64_t seq) override {
    journal_->lines.push_back("play " + std::to_string(number_) + " seq " + std::to_string(seq) + " samples " +
                              std::to_string(samples.size()));
  }
  void flush(std::uint64_t seq) override {
    journal_->lines.push_back("flush " + std::to_string(number_) + " seq " + std::to_string(seq));
  }

 private:
  std::shared_ptr<Journal> journal_;
  int number_;
};

class FakeOwnVoice final : public OwnVoice {
 public:
  FakeOwnVoice(std::shared_ptr<Journal> journal, std::string microphone)
      : journal_(std::move(journal)), microphone_(std::move(microphone)) {}
  // Turning my own voice off shows up as the destruction of this handle.
  ~FakeOwnVoice() override { journal_->lines.push_back("unmix " + microphone_); }

 private:
  std::shared_ptr<Journal> journal_;
  std::string microphone_;
};

class FakeVoiceBackend final : public VoiceBackend {
 public:
  explicit FakeVoiceBackend(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  // When refuse is set, the error is returned before anything is logged, and the device counter
  // does not advance. Otherwise devices are numbered from 1 in opening order, and the events of
  // the latest open are kept for the tests to fire.
  Result<std::unique_ptr<VoiceDevice>> open(VoiceEvents events) override {
    if (refuse) return *refuse;
    events_ = std::move(events);
    journal_->lines.push_back("open " + std::to_string(++opened_));
    return std::unique_ptr<VoiceDevice>(std::make_unique<FakeVoiceDevice>(journal_, opened_));
  }
  Result<std::unique_ptr<OwnVoice>> mix_own_voice(const std::optional<std::string>& microphone_id) override {
    if (refuse_mix) return *refuse_mix;
    // An absent microphone id is logged as "default", which lets the tests tell the default
    // microphone from a named one.
    const std::string microphone = microphone_id.value_or("default");
    journal_->lines.push_back("mix " + microphone);
    return std::unique_ptr<OwnVoice>(std::make_unique<FakeOwnVoice>(journal_, microphone));
  }
  void remove_leftovers() override { ++journal_->swept; }
  VoiceEvents& events() { return events_; }
  std::optional<Error> refuse;
  std::optional<Error> refuse_mix;

 private:
  std::shared_ptr<Journal> journal_;
  VoiceEvents events_;
  int opened_ = 0;
};

struct VoiceCommandsTest : ::testing::Test {
  // Registering here also runs the leftover sweep that RegisteringSweepsLeftoversOnce counts.
  VoiceCommandsTest() { register_voice_commands(table, backend); }
  // Resetting the table ends the commands' state, closing any open device, while the journal and
  // the backend are still alive.
  ~VoiceCommandsTest() override { table = CommandTable{}; }

  Result<json> call(const std::string& name, json args, PageScopePtr page = nullptr) {
    // The resolver maps channel id 1 to the recording channel and every other id to nullptr. An
    // argument naming __channel 1 therefore reaches the test's channel.
    Invocation invocation(
        name, std::move(args), [this](std::uint32_t id) -> ChannelPtr { return id == 1 ? channel : nullptr; },
        std::move(page));
    return table.find(name)->run(invocation);
  }
  std::uint32_t open(PageScopePtr page = nullptr) {
    // Opening requires an events channel. The returned id is what every later command for this
    // device must carry.
    auto answer = call("voice_open", {{"events", {{"__channel", 1}}}}, std::move(page));
    return answer.value()["id"].get<std::uint32_t>();
  }

  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::shared_ptr<FakeVoiceBackend> backend = std::make_shared<FakeVoiceBackend>(journal);
  std::shared_ptr<RecordingChannel> channel = std::make_shared<RecordingChannel>();
  CommandTable table;
};

TEST(DecodeVoiceSamples, ReadsBase64OfLittleEndianSamplesAndRefusesAnythingElse) {
  struct Case {
    const char* text;
    std::optional<std::vector<std::int16_t>> expected;
  };
  const std::vector<Case> cases = {
      {"", std::vector<std::int16_t>{}},
      {"AQD//w==", std::vector<std::int16_t>{1, -1}},  // 01 00 ff ff
      {"AIA=", std::vector<std::int16_t>{-32768}},     // 00 80
      {"/38AAP9/", std::vector<std::int16_t>{32767, 0, 32767}},
      {"AQ==", std::nullopt},  // one byte: half a sample
      {"AQD", std::nullopt},   // not a multiple of four
      {"AQ=D", std::nullopt},  // padding inside
      {"AQD/", std::nullopt},  // three bytes
      {"A*D/", std::nullopt},  // not base64
      {"=AAA", std::nullopt},
  };
  // The input text is printed on failure, because several cases share the same expected nullopt.
  for (const auto& c : cases) EXPECT_EQ(decode_voice_samples(c.text), c.expected) << c.text;
}

// Play and flush share the main thread, which keeps their seq order. Opening, closing and mixing
// go to worker threads.
TEST_F(VoiceCommandsTest, PlayAndFlushRunOnTheMainThreadInTheirOrderAndOpenAndCloseOnWorkers) {
  EXPECT_EQ(table.find("voice_open")->thread, CommandThread::worker);
  EXPECT_EQ(table.find("voice_close")->thread, CommandThread::worker);
  EXPECT_EQ(table.find("voice_own_voice")->thread, CommandThread::worker);
  EXPECT_EQ(table.find("voice_play")->thread, CommandThread::main);
  EXPECT_EQ(table.find("voice_flush")->thread, CommandThread::main);
}

// Opening a second device closes the first ("close 1" comes before "open 2"). Play and close calls
// with the stale id still succeed but are never logged, so they reach no device.
TEST_F(VoiceCommandsTest, HandsTheSamplesToTheOpenDeviceOnlyAndOneDeviceAtATime) {
  const auto first = open();
  ASSERT_TRUE(call("voice_play", {{"id", first}, {"seq", 1}, {"pcm", "AQD//w=="}}));
  ASSERT_TRUE(call("voice_flush", {{"id", first}, {"seq", 2}}));
  const auto second = open();
  EXPECT_NE(first, second);
  // The replaced device's id reaches nothing any more.
  ASSERT_TRUE(call("voice_play", {{"id", first}, {"seq", 3}, {"pcm", "AQD//w=="}}));
  ASSERT_TRUE(call("voice_close", {{"id", first}}));
  ASSERT_TRUE(call("voice_play", {{"id", second}, {"seq", 1}, {"pcm", "AIA="}}));
  ASSERT_TRUE(call("voice_close", {{"id", second}}));
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"open 1", "play 1 seq 1 samples 2", "flush 1 seq 2", "close 1",
                                                      "open 2", "play 2 seq 1 samples 1", "close 2"}));
}

// Each failing play must name the offending argument in backticks. The last case has pcm present
// but not decodable.
TEST_F(VoiceCommandsTest, BadArgumentsNameTheArgument) {
  const auto id = open();
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"seq", 1}, {"pcm", "AIA="}}, "`id`"},
      {{{"id", id}, {"pcm", "AIA="}}, "`seq`"},
      {{{"id", id}, {"seq", 1}}, "`pcm`"},
      {{{"id", id}, {"seq", 1}, {"pcm", "AQ=="}}, "`pcm`"},
  };
  for (const auto& [args, argument] : cases) {
    auto answer = call("voice_play", args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_NE(answer.error().text.find(argument), std::string::npos) << answer.error().text;
  }
  // An open without an events channel fails before the backend is asked, so the journal still
  // holds only the first open.
  EXPECT_FALSE(call("voice_open", json::object()));
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"open 1"}));
}

TEST_F(VoiceCommandsTest, TheDeviceGoesWithThePageThatOpenedIt) {
  auto page = std::make_shared<PageScope>();
  open(page);
  // Running the page's end hooks closes the device that page opened, without any voice_close call.
  for (auto& hook : page->end()) hook();
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"open 1", "close 1"}));
}

// A backend refusal is a successful answer carrying the failure's name and the server's text. The
// error code is read as a VoiceFailure, and each of the five kinds maps to its own name.
TEST_F(VoiceCommandsTest, AFailureIsAnsweredWithItsKindAndTheServersWords) {
  const std::vector<std::pair<VoiceFailure, std::string>> cases = {
      {VoiceFailure::permission, "permission"}, {VoiceFailure::unsupported, "unsupported"},
      {VoiceFailure::no_server, "no_server"},   {VoiceFailure::failed, "failed"},
      {VoiceFailure::microphone, "microphone"},
  };
  for (const auto& [kind, name] : cases) {
    backend->refuse = Error{"load module-null-sink: Access denied", static_cast<int>(kind)};
    auto answer = call("voice_open", {{"events", {{"__channel", 1}}}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer.value(), (json{{"failure", name}, {"detail", "load module-null-sink: Access denied"}}));
  }
}

// Here null and absent microphone ids both mix the default. Switching microphones unmixes the old
// one before mixing the new. "Off" answers null, and a second "off" logs nothing. Closing the
// device unmixes before the close.
TEST_F(VoiceCommandsTest, MyOwnVoiceFollowsTheMicrophoneAndGoesBeforeTheDevice) {
  const auto id = open();
  const auto own = [&](json args) {
    args["id"] = id;
    return call("voice_own_voice", std::move(args));
  };
  EXPECT_EQ(own({{"on", true}, {"microphoneId", nullptr}}).value(), json::object());
  EXPECT_EQ(own({{"on", true}, {"microphoneId", "usb-mic"}}).value(), json::object());
  EXPECT_EQ(own({{"on", false}}).value(), json(nullptr));
  EXPECT_EQ(own({{"on", false}}).value(), json(nullptr));
  EXPECT_EQ(own({{"on", true}}).value(), json::object());
  call("voice_close", {{"id", id}});
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"open 1", "mix default", "unmix default", "mix usb-mic",
                                                      "unmix usb-mic", "mix default", "unmix default", "close 1"}));
}

TEST_F(VoiceCommandsTest, MyOwnVoiceNeedsTheOpenDeviceAndSaysWhyItCouldNotBeMixed) {
  const auto first = open();
  const auto second = open();  // the first one is closed by it
  journal->lines.clear();
  // A replaced device's id answers with the "failed" kind, and the backend is never asked to mix.
  EXPECT_EQ(call("voice_own_voice", {{"id", first}, {"on", true}}).value()["failure"], "failed");
  backend->refuse_mix =
      Error{"no default microphone: the sound server has none", static_cast<int>(VoiceFailure::microphone)};
  EXPECT_EQ(call("voice_own_voice", {{"id", second}, {"on", true}}).value(),
            (json{{"failure", "microphone"}, {"detail", "no default microphone: the sound server has none"}}));
  EXPECT_TRUE(journal->lines.empty());
  // A missing "on", and a microphoneId that is not a string or null, are argument errors rather
  // than failure answers.
  EXPECT_FALSE(call("voice_own_voice", {{"id", second}}));
  EXPECT_FALSE(call("voice_own_voice", {{"id", second}, {"on", true}, {"microphoneId", 3}}));

  // Mixed, then the program ends: my voice goes before the device.
  backend->refuse_mix.reset();
  call("voice_own_voice", {{"id", second}, {"on", true}});
  // Dropping the table ends the commands' state. The mixed voice is removed before the device
  // closes.
  table = CommandTable{};
  EXPECT_EQ(journal->lines, (std::vector<std::string>{"mix default", "unmix default", "close 2"}));
}

TEST_F(VoiceCommandsTest, TheDevicesEventsReachTheChannel) {
  open();
  // Backend events are forwarded in order as JSON messages on the channel named at open time.
  backend->events().drained(4);
  backend->events().ended("the sound server went away");
  EXPECT_EQ(channel->json(), (std::vector<json>{{{"kind", "drained"}, {"seq", 4}},
                                                {{"kind", "ended"}, {"detail", "the sound server went away"}}}));
}

TEST_F(VoiceCommandsTest, RegisteringSweepsLeftoversOnce) {
  // The fixture constructor registered once. Ending the state waits for that sweep, so exactly one
  // call is counted.
  table = CommandTable{};  // ends the commands' state, which waits for its sweep
  EXPECT_EQ(journal->swept, 1);
}

}  // namespace
}  // namespace ardeno::audio
