// The speech-to-text socket protocol with a scripted recogniser and a hand-driven translator.
#include "speech/stt_stream.h"

#include <gtest/gtest.h>

#include <deque>

namespace ardeno::speech {
namespace {

// Plays back scripted recogniser updates, one list per feed call; records what it was fed.
class ScriptedRecognizer final : public Recognizer {
 public:
  std::deque<std::vector<RecognitionUpdate>> script;
  std::vector<RecognitionUpdate> at_finish;
  std::vector<int16_t>* fed;
  explicit ScriptedRecognizer(std::vector<int16_t>* into) : fed(into) {}
  std::vector<RecognitionUpdate> feed(std::span<const int16_t> samples) override {
    fed->insert(fed->end(), samples.begin(), samples.end());
    if (script.empty()) return {};
    auto next = std::move(script.front());
    script.pop_front();
    return next;
  }
  std::vector<RecognitionUpdate> finish() override { return std::exchange(at_finish, {}); }
};

// Translations complete only when the test says so.
class ManualTranslator final : public Translator {
 public:
  std::vector<std::pair<std::string, Done>> pending;
  std::vector<std::string> prepared;
  std::vector<std::string> released;
  std::vector<std::string> targets() const override { return {"es"}; }
  void prepare(const std::string& target) override { prepared.push_back(target); }
  void release(const std::string& target) override { released.push_back(target); }
  void translate(const std::string&, std::string sentence, Done done) override {
    pending.emplace_back(std::move(sentence), std::move(done));
  }
};

class RecordingOutput final : public StreamOutput {
 public:
  std::vector<nlohmann::json> sent;
  std::optional<int> closed;
  void send_text(const std::string& text) override { sent.push_back(nlohmann::json::parse(text)); }
  void close(int code) override { closed = code; }
};

RecognitionUpdate final_of(std::vector<RecognizedWord> words) {
  return {RecognitionUpdate::Kind::final, std::move(words)};
}
RecognitionUpdate partial_of(std::vector<std::string> words) {
  RecognitionUpdate update{RecognitionUpdate::Kind::partial, {}};
  for (auto& w : words) update.words.push_back({w, 0, 0});
  return update;
}

std::string start_for(const std::string& target) {
  return R"({"model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,"num_channels":1,"enable_speaker_diarization":true,"translation":{"type":"one_way","target_language":")" +
         target + R"("}})";
}

// The stream's worker, played by the test: jobs run at once, or wait until the test runs them,
// and a queue may refuse them as a full one does.
struct DecodeJobs {
  bool hold = false;
  std::size_t capacity = 100000;
  std::deque<SerialWorker::Job> waiting;
  bool submit(SerialWorker::Job job) {
    if (waiting.size() >= capacity) return false;
    waiting.push_back(std::move(job));
    if (!hold) run();
    return true;
  }
  // Each job, then its step, as the worker and the loop would.
  void run() {
    while (!waiting.empty()) {
      auto job = std::move(waiting.front());
      waiting.pop_front();
      if (auto step = job()) step();
    }
  }
};

struct Fixture {
  std::vector<int16_t> fed;
  ScriptedRecognizer* recognizer = nullptr;
  bool recognizer_fails = false;
  DecodeJobs jobs;
  ManualTranslator translator;
  RecordingOutput output;
  std::shared_ptr<SttStream> stream = std::make_shared<SttStream>(
      [this]() -> Result<std::unique_ptr<Recognizer>> {
        if (recognizer_fails) return make_error("no model here");
        auto made = std::make_unique<ScriptedRecognizer>(&fed);
        recognizer = made.get();
        return std::unique_ptr<Recognizer>(std::move(made));
      },
      [this](SerialWorker::Job job) { return jobs.submit(std::move(job)); }, translator, output);

  // Texts of the tokens sent so far, "~" before provisional ones and "@" before translations.
  std::vector<std::string> tokens() const {
    std::vector<std::string> texts;
    for (const auto& frame : output.sent)
      for (const auto& t : frame.value("tokens", nlohmann::json::array())) {
        std::string prefix = t["is_final"] == true ? "" : "~";
        if (t.value("translation_status", "") == "translation") prefix = "@";
        texts.push_back(prefix + t["text"].get<std::string>());
      }
    return texts;
  }
  void audio(std::size_t bytes) {
    std::vector<uint8_t> data(bytes, 0);
    stream->on_audio(data);
  }
};

TEST(SttStreamTest, RefusesAudioAndEndOfAudioBeforeTheStartMessage) {
  for (const bool send_audio : {true, false}) {
    Fixture f;
    if (send_audio)
      f.audio(640);
    else
      f.stream->on_text("");
    ASSERT_EQ(f.output.sent.size(), 1u);
    EXPECT_EQ(f.output.sent[0]["error_code"], 400);
    EXPECT_EQ(f.output.closed, 1000);
    f.stream->on_text(start_for("es"));
    EXPECT_EQ(f.output.sent.size(), 1u);
  }
}

TEST(SttStreamTest, CarriesAnOddByteIntoTheNextFrame) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  f.stream->on_audio(std::vector<uint8_t>{0x01, 0x02, 0x03});
  f.stream->on_audio(std::vector<uint8_t>{0x04});
  EXPECT_EQ(f.fed, (std::vector<int16_t>{0x0201, 0x0403}));
}

TEST(SttStreamTest, ProvisionalWordsThenFinalSentenceThenItsTranslationThenFinished) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  EXPECT_EQ(f.translator.prepared, (std::vector<std::string>{"es"}));
  f.recognizer->script = {{partial_of({"good"})},
                          {partial_of({"good", "morning"})},
                          {final_of({{"good", 500, 800}, {"morning(2)", 810, 1300}})}};
  f.audio(640);
  f.audio(640);
  f.audio(640);
  EXPECT_EQ(f.tokens(), (std::vector<std::string>{"~Good", "~Good", "~ morning", "Good", " morning", "."}));
  ASSERT_EQ(f.translator.pending.size(), 1u);
  EXPECT_EQ(f.translator.pending[0].first, "Good morning.");

  f.stream->on_text(R"({"type":"keepalive"})");
  f.stream->on_text("");
  // Finished waits for the translation still owed.
  EXPECT_FALSE(f.output.sent.back().contains("finished"));
  EXPECT_FALSE(f.output.closed);
  f.translator.pending[0].second("Buenos días.");
  const auto tokens = f.tokens();
  EXPECT_EQ(std::vector<std::string>(tokens.end() - 3, tokens.end()),
            (std::vector<std::string>{"@Buenos", "@ días.", "<end>"}));
  EXPECT_EQ(f.output.sent.back()["finished"], true);
  EXPECT_EQ(f.output.closed, 1000);

  const auto& token = f.output.sent[2]["tokens"][0];
  EXPECT_EQ(token["start_ms"], 500);
  EXPECT_EQ(token["speaker"], "1");
  EXPECT_EQ(token["translation_status"], "original");
}

TEST(SttStreamTest, SentencesAfterTheFirstJoinWithASpace) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  f.recognizer->script = {{final_of({{"one", 0, 10}})}, {final_of({{"two", 20, 30}})}};
  f.audio(640);
  f.audio(640);
  f.translator.pending[0].second("Uno.");
  f.translator.pending[1].second("Dos.");
  EXPECT_EQ(f.tokens(), (std::vector<std::string>{"One", ".", " Two", ".", "@Uno.", "@ Dos.", "<end>"}));
}

// The page closes its open text at the end marker, so the marker may only come once everything
// recognised so far has been sent with its translation, and alone after the last translation
// (the page cuts that response into sentences first).
TEST(SttStreamTest, EndsTheUtteranceOnceNothingIsOwed) {
  struct Case {
    const char* name;
    std::string target;
    bool translate_first_before_second;
  };
  for (const auto& c : {Case{"untranslated", "en", false}, Case{"each translated before the next", "es", true},
                        Case{"second heard before the first was translated", "es", false}}) {
    Fixture f;
    f.stream->on_text(start_for(c.target));
    f.recognizer->script = {{final_of({{"one", 0, 10}})}, {partial_of({"two"})}, {final_of({{"two", 20, 30}})}};
    f.audio(640);
    if (c.translate_first_before_second && !f.translator.pending.empty()) f.translator.pending[0].second("Uno.");
    f.audio(640);
    f.audio(640);
    if (!c.translate_first_before_second && f.translator.pending.size() == 2) f.translator.pending[0].second("Uno.");
    if (f.translator.pending.size() == 2) f.translator.pending[1].second("Dos.");
    const std::vector<std::string> expected =
        c.target == "en" ? std::vector<std::string>{"One", ".", "<end>", "~ Two", " Two", ".", "<end>"}
        : c.translate_first_before_second
            ? std::vector<std::string>{"One", ".", "@Uno.", "<end>", "~ Two", " Two", ".", "@ Dos.", "<end>"}
            : std::vector<std::string>{"One", ".", "~ Two", " Two", ".", "@Uno.", "@ Dos.", "<end>"};
    EXPECT_EQ(f.tokens(), expected) << c.name;
    // Every end marker is a response of its own but for the original it follows at once.
    for (const auto& frame : f.output.sent) {
      const auto& tokens = frame.value("tokens", nlohmann::json::array());
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i]["text"] == "<end>" && c.target != "en") {
          EXPECT_EQ(i, 0u) << c.name;
        }
      }
    }
  }
}

TEST(SttStreamTest, ATargetItCannotTranslateGetsTheOriginalOnly) {
  for (const std::string target : {"ja", "en"}) {
    Fixture f;
    f.stream->on_text(start_for(target));
    f.recognizer->script = {{final_of({{"hello", 0, 10}})}};
    f.audio(640);
    EXPECT_TRUE(f.translator.pending.empty()) << target;
    EXPECT_EQ(f.output.sent.back()["tokens"][0]["translation_status"], "none") << target;
    f.stream->on_text("");
    EXPECT_EQ(f.output.sent.back()["finished"], true) << target;
  }
}

TEST(SttStreamTest, EndOfAudioFinalisesTheOpenUtterance) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  f.recognizer->at_finish = {final_of({{"cut", 0, 100}, {"short", 110, 300}})};
  f.stream->on_text("");
  EXPECT_EQ(f.tokens(), (std::vector<std::string>{"Cut", " short", "."}));
  f.translator.pending.at(0).second(std::nullopt);
  EXPECT_EQ(f.tokens().back(), "<end>");
  EXPECT_EQ(f.output.sent.back()["finished"], true);
}

TEST(SttStreamTest, ATranslationArrivingAfterTheSocketClosedIsDropped) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  f.recognizer->script = {{final_of({{"late", 0, 10}})}};
  f.audio(640);
  const auto sent = f.output.sent.size();
  f.stream->on_closed();
  f.translator.pending[0].second("Tarde.");
  EXPECT_EQ(f.output.sent.size(), sent);
}

TEST(SttStreamTest, SaysHowMuchAudioWasProcessedAtLeastOnceASecond) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  for (int i = 0; i < 100; ++i) f.audio(640);  // two seconds, nothing recognised
  ASSERT_EQ(f.output.sent.size(), 2u);
  EXPECT_EQ(f.output.sent[0]["total_audio_proc_ms"], 1000);
  EXPECT_EQ(f.output.sent[1]["total_audio_proc_ms"], 2000);
}

TEST(SttStreamTest, DecodesOnItsWorkerInOrderAndReportsOnlyTheAudioDecodedSoFar) {
  Fixture f;
  f.jobs.hold = true;
  f.stream->on_text(start_for("es"));
  // The model loads on the worker: nothing of the recogniser is made on the loop.
  EXPECT_EQ(f.recognizer, nullptr);
  for (int i = 0; i < 75; ++i) f.audio(640);  // a second and a half
  EXPECT_TRUE(f.output.sent.empty());
  EXPECT_EQ(f.jobs.waiting.size(), 76u);
  f.jobs.run();
  ASSERT_NE(f.recognizer, nullptr);
  EXPECT_EQ(f.fed.size(), 75u * 320u);
  ASSERT_EQ(f.output.sent.size(), 1u);
  EXPECT_EQ(f.output.sent[0]["total_audio_proc_ms"], 1000);
}

// The end of audio is decoded behind the frames before it: a translation that comes back
// earlier must not finish the stream while the last words are still being decoded.
TEST(SttStreamTest, FinishedWaitsForTheEndOfAudioToBeDecoded) {
  Fixture f;
  f.stream->on_text(start_for("es"));
  f.recognizer->script = {{final_of({{"one", 0, 10}})}};
  f.audio(640);
  f.recognizer->at_finish = {final_of({{"two", 20, 30}})};
  f.jobs.hold = true;
  f.stream->on_text("");
  f.translator.pending.at(0).second("Uno.");
  EXPECT_FALSE(f.output.closed);
  f.jobs.run();
  ASSERT_EQ(f.translator.pending.size(), 2u);
  EXPECT_FALSE(f.output.closed);
  f.translator.pending[1].second("Dos.");
  EXPECT_EQ(f.output.sent.back()["finished"], true);
  EXPECT_EQ(f.output.closed, 1000);
}

// Audio is never dropped unseen: a stream whose worker cannot keep up ends with the service's
// overload error, and nothing after it is decoded.
TEST(SttStreamTest, AStreamItsWorkerCannotKeepUpWithEndsWithTheOverloadError) {
  struct Case {
    const char* name;
    std::size_t capacity;
    int frames;  // of 20 ms, all waiting
  };
  for (const auto& c : {Case{"audio waiting past its limit", 100000, 1501},
                        Case{"the worker's queue full, its first job the model", 10, 10}}) {
    Fixture f;
    f.jobs.hold = true;
    f.jobs.capacity = c.capacity;
    f.stream->on_text(start_for("es"));
    for (int i = 0; i < c.frames - 1; ++i) f.audio(640);
    EXPECT_FALSE(f.output.closed) << c.name;
    f.audio(640);
    ASSERT_EQ(f.output.sent.size(), 1u) << c.name;
    EXPECT_EQ(f.output.sent[0]["error_code"], 503) << c.name;
    EXPECT_EQ(f.output.closed, 1000) << c.name;
    f.jobs.run();
    EXPECT_EQ(f.output.sent.size(), 1u) << c.name;
  }
}

// A stream keeps its target's pipeline in use from its start to its end, however it ends.
TEST(SttStreamTest, ReleasesItsTargetOnceWhenItEnds) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> end;
  };
  const std::vector<Case> cases{
      {"end of audio", [](Fixture& f) { f.stream->on_text(""); }},
      {"socket closed", [](Fixture& f) { f.stream->on_closed(); }},
      {"bad message", [](Fixture& f) { f.stream->on_text("[1]"); }},
      {"model missing", [](Fixture& f) { f.recognizer_fails = true; }},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.name == std::string("model missing")) c.end(f);
    f.stream->on_text(start_for("es"));
    if (c.name != std::string("model missing")) c.end(f);
    f.stream->on_closed();
    EXPECT_EQ(f.translator.prepared, std::vector<std::string>{"es"}) << c.name;
    EXPECT_EQ(f.translator.released, std::vector<std::string>{"es"}) << c.name;
  }
}

}  // namespace
}  // namespace ardeno::speech
