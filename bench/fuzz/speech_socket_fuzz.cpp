// The speech engine's sockets and request check: any sequence of start messages, text frames,
// audio frames and idle time-outs on a speech-to-text or read-aloud socket, and any request head.
// Nothing may crash the engine; a refusal is an answer like any other.
#include <fuzzer/FuzzedDataProvider.h>

#include <deque>

#include "speech/request_check.h"
#include "speech/stt_stream.h"
#include "speech/tts_socket.h"

namespace {

using namespace ardeno::speech;

// Words from the audio's own bytes, partial or final as the input says; times only ever grow.
class EchoRecognizer final : public Recognizer {
 public:
  // The recognizer holds the fuzzer's own provider by reference, so its choices of kind, word
  // count and word text come from the same byte stream as the driver's next action. The provider
  // must outlive every recognizer the stream creates.
  explicit EchoRecognizer(FuzzedDataProvider& input) : input_(input) {}
  std::vector<RecognitionUpdate> feed(std::span<const int16_t> samples) override {
    // One millisecond is counted per 16 samples, so a feed of 3200 samples adds 200 ms. It counts
    // before the early return, so an update with no words still advances time.
    heard_ms_ += static_cast<int>(samples.size() / 16);
    // An empty feed, or a provider that has run dry, yields no update at all.
    if (samples.empty() || input_.remaining_bytes() == 0) return {};
    const bool final = input_.ConsumeBool();
    RecognitionUpdate update{final ? RecognitionUpdate::Kind::final : RecognitionUpdate::Kind::partial, {}};
    // Each word starts where the previous one ended and ends at the larger of that and the heard
    // time. With 200 ms heard and nothing earlier, two words come out as 0..200 and 200..200.
    // Partial words report 0 and 0, but they still move `last_ms_` forward.
    const int words = input_.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < words; ++i) {
      const int start = last_ms_;
      last_ms_ = std::max(last_ms_, heard_ms_);
      update.words.push_back({input_.ConsumeRandomLengthString(12), final ? start : 0, final ? last_ms_ : 0});
    }
    return {std::move(update)};
  }
  std::vector<RecognitionUpdate> finish() override { return {}; }

 private:
  FuzzedDataProvider& input_;
  int heard_ms_ = 0;
  int last_ms_ = 0;
};

class EchoTranslator final : public Translator {
 public:
  std::vector<std::string> targets() const override { return {"es", "ca"}; }
  void prepare(const std::string&) override {}
  // `done` runs before `translate` returns, so the stream sees its completion arrive inside the
  // call itself. The sentence comes back with a leading ">".
  void translate(const std::string&, std::string sentence, Done done) override { done(">" + sentence); }
};

class ToneSynthesizer final : public Synthesizer {
 public:
  // Only "en" and "es" can be spoken, so requests in any other language reach the socket's refusal
  // path.
  bool speaks(const std::string& language) const override { return language == "en" || language == "es"; }
  void synthesize(SynthesisRequest request, Done done) override {
    // The output has ten samples per text byte, capped at 64 bytes, which gives at most 640
    // samples. A 5-byte text gives 50 samples of 0.25, and an empty text gives an empty buffer.
    done(std::vector<float>(std::min<std::size_t>(request.text.size(), 64) * 10, 0.25f));
  }
};

class DiscardingOutput final : public StreamOutput {
 public:
  // Any text sent after `close`, and any empty text, stops the run. These are the two output rules
  // the stream and the socket are held to.
  void send_text(const std::string& text) override {
    if (closed_) __builtin_trap();  // nothing after the close
    if (text.empty()) __builtin_trap();
  }
  void close(int) override { closed_ = true; }

 private:
  bool closed_ = false;
};

void drive_stt(FuzzedDataProvider& input) {
  EchoTranslator translator;
  DiscardingOutput output;
  auto stream = std::make_shared<SttStream>(
      [&input]() -> ardeno::Result<std::unique_ptr<Recognizer>> {
        return std::unique_ptr<Recognizer>(std::make_unique<EchoRecognizer>(input));
      },
      translator, output);
  // A byte from 0 to 3 picks each step until the input runs out.
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 3)) {
      case 0:
        stream->on_text(input.ConsumeRandomLengthString(512));
        break;
      case 1: {
        // The length asked for runs from 0 to 4096. Fewer bytes come back when fewer remain, so
        // odd byte counts and empty frames both occur.
        const auto bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 4096));
        stream->on_audio(bytes);
        break;
      }
      case 2:
        stream->on_idle(std::chrono::seconds(input.ConsumeIntegralInRange(0, 30)));
        break;
      default:
        // A well-formed finalize message is sent here so that path is reached often, rather than
        // left to chance in random text.
        stream->on_text(R"({"type":"finalize"})");
        break;
    }
  }
  // The close always comes last, whatever state the steps left the stream in.
  stream->on_closed();
}

void drive_tts(FuzzedDataProvider& input) {
  ToneSynthesizer synthesizer;
  DiscardingOutput output;
  auto socket = std::make_shared<TtsSocket>(synthesizer, output);
  while (input.remaining_bytes() > 0) {
    // About one step in eight is an idle time-out; every other step is a text frame.
    if (input.ConsumeIntegralInRange(0, 7) == 0)
      socket->on_idle(std::chrono::seconds(input.ConsumeIntegralInRange(0, 30)));
    else
      socket->on_text(input.ConsumeRandomLengthString(512));
  }
  socket->on_closed();
}

void drive_request(FuzzedDataProvider& input) {
  RequestHead head;
  head.method = input.ConsumeRandomLengthString(8);
  head.path = input.ConsumeRandomLengthString(64);
  std::deque<std::pair<std::string, std::string>> headers;
  while (input.remaining_bytes() > 0 && headers.size() < 8)
    headers.emplace_back(input.ConsumeRandomLengthString(24), input.ConsumeRandomLengthString(128));
  // Header lookup is an exact, case-sensitive match, and it returns the first of any duplicate
  // names.
  head.header = [&headers](std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, value] : headers)
      if (key == name) return value;
    return std::nullopt;
  };
  RequestRules rules{.port = 40123,
                     .page_origin = "ardeno-ui://app",
                     .max_key_body_bytes = 64 * 1024,
                     .authorized_nonce = [](std::string_view authorization) -> std::optional<std::string> {
                       // Only "good " followed by at least four more characters is authorized, and
                       // the rest is returned as the nonce: "good abcd" yields "abcd".
                       if (authorization.size() > 8 && authorization.starts_with("good "))
                         return std::string(authorization.substr(5));
                       return std::nullopt;
                     }};
  (void)check_request(head, rules);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  // The first byte chooses the target. For the start-message check, every remaining byte becomes
  // the message.
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
      (void)check_start_message(input.ConsumeRemainingBytesAsString());
      break;
    case 1:
      drive_stt(input);
      break;
    case 2:
      drive_tts(input);
      break;
    default:
      drive_request(input);
      break;
  }
  return 0;
}
