// Speech-to-text socket protocol of the local engine.
#include "speech/stt_stream.h"

namespace ardeno::speech {

namespace {

constexpr long kSamplesPerMs = 16;
// Progress-only responses keep the client's stall watchdog content while nobody speaks.
constexpr long kQuietResponseEveryMs = 1000;

// The type of a control message; none when the message is not an object with a string type.
std::optional<std::string> control_type(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto type = message.find("type");
  if (type == message.end() || !type->is_string()) return std::nullopt;
  return type->get<std::string>();
}

}  // namespace

SttStream::SttStream(RecognizerFactory make_recognizer, DecodeQueue decode, Translator& translator,
                     StreamOutput& output)
    : make_recognizer_(std::move(make_recognizer)),
      decode_(std::move(decode)),
      translator_(translator),
      output_(output) {}

void SttStream::on_text(const std::string& text) {
  if (phase_ == Phase::done || phase_ == Phase::ending) return;
  // An empty text frame is the end-of-audio signal: before the start message it ends the stream
  // with an error, otherwise it flushes decoding.
  if (text.empty()) {
    if (phase_ == Phase::awaiting_start) return fail(400, "invalid_request", "End of audio before the start message.");
    return end_of_audio();
  }
  // Parsing does not throw; malformed text becomes a discarded value, which control_type answers
  // with none.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  const auto control = control_type(message);
  // Checked before the phase test, so a keepalive is accepted even while the start message is
  // still awaited, and changes nothing.
  if (control == "keepalive") return;
  // The first message that is not a keepalive goes to the start check as raw text, whatever its
  // shape.
  if (phase_ == Phase::awaiting_start) return start(text);
  if (!control) return fail(400, "invalid_request", "Control messages must be JSON objects with a string type.");
  // A trailing_silence_ms of any non-integer type ends the stream; an integer one passes.
  if (*control == "finalize") {
    if (const auto silence = message.find("trailing_silence_ms");
        silence != message.end() && !silence->is_number_integer())
      return fail(400, "invalid_request", "trailing_silence_ms must be an integer.");
    // The finish job waits behind audio already queued, so it flushes everything received so far.
    // It charges no samples against the limit. The phase stays running, so audio may follow the
    // `<fin>` token.
    queue([](Recognizer& recognizer) { return recognizer.finish(); },
          [](SttStream& self, std::vector<RecognitionUpdate> updates) {
            self.handle(std::move(updates));
            // The guess is cleared so this response does not repeat words the finish just turned
            // final.
            self.partial_.clear();
            self.outgoing_.push_back(nlohmann::ordered_json{{"text", "<fin>"}, {"is_final", true}});
            self.respond();
          });
  }
  // Other control messages of the online service have no meaning here and are ignored.
}

void SttStream::on_idle(std::chrono::seconds quiet) {
  // A stream that is ending is still waiting on its last decode or translations and is not timed
  // out.
  if (phase_ == Phase::done || phase_ == Phase::ending) return;
  fail(408, "request_timeout", "No audio or keepalive received for " + std::to_string(quiet.count()) + " seconds.");
}

void SttStream::start(const std::string& text) {
  auto checked = check_start_message(text);
  // A refusal ends the stream with the code, type and message chosen by the start check.
  if (const auto* refusal = std::get_if<StreamRefusal>(&checked))
    return fail(refusal->code, refusal->type, refusal->message);
  options_ = std::get<StreamOptions>(checked);
  phase_ = Phase::running;
  // prepare() only when translating; prepared_target_ records it so end() releases exactly once.
  if (translating()) {
    translator_.prepare(*options_.target_language);
    prepared_target_ = true;
  }
  // Loading the model takes seconds: audio arriving meanwhile waits behind it on the worker.
  std::weak_ptr<SttStream> weak = weak_from_this();
  // The job captures the shared Decoding and a copy of the factory, not the stream, so it stays
  // valid if the stream is destroyed first. Audio jobs queued meanwhile run after it.
  const bool taken = decode_([weak, decoding = decoding_, make = make_recognizer_]() -> SerialWorker::LoopStep {
    auto made = make();
    if (made) {
      decoding->recognizer = std::move(made).value();
      // An empty step: nothing needs to run on the loop once the recogniser exists.
      return {};
    }
    // On failure the error text travels to the loop, where the stream fails only if it still
    // exists. Later jobs find no recogniser and decode nothing.
    return [weak, why = made.error().text] {
      if (const auto self = weak.lock()) self->fail(500, "internal_error", "Speech recognition is unavailable: " + why);
    };
  });
  // A refused job means the worker cannot take more, so the overload error ends the stream.
  if (!taken) overloaded();
}

bool SttStream::queue(Decode decode, Then then, long samples) {
  // Atomic because the worker decrements it while the loop adds to it.
  auto& waiting = decoding_->waiting_samples;
  // The limit is 30000 ms × 16 = 480000 samples. For example, 470000 waiting plus a 16000-sample
  // frame gives 486000, which is over the limit and ends the stream.
  if (waiting + samples > kMaxWaitingAudio.count() * kSamplesPerMs) return overloaded();
  waiting += samples;
  std::weak_ptr<SttStream> weak = weak_from_this();
  const bool taken = decode_([weak, decoding = decoding_, decode = std::move(decode), then = std::move(then),
                              through = received_samples_, samples]() -> SerialWorker::LoopStep {
    // Released when the job starts, not when it finishes.
    decoding->waiting_samples -= samples;
    std::vector<RecognitionUpdate> updates;
    // Without a recogniser the updates stay empty, but `then` still runs so progress is reported.
    if (decoding->recognizer) updates = decode(*decoding->recognizer);
    return [weak, then, through, updates = std::move(updates)]() mutable {
      const auto self = weak.lock();
      // Steps arriving after the stream is done are dropped; an ending stream still runs them so
      // its final flush is handled.
      if (!self || self->phase_ == Phase::done) return;
      // Set before `then`, so respond() reports the audio through this job.
      self->decoded_samples_ = through;
      then(*self, std::move(updates));
    };
  });
  if (taken) return true;
  // The job was refused, so its reservation is undone before the overload error.
  waiting -= samples;
  return overloaded();
}

bool SttStream::overloaded() {
  fail(503, "service_unavailable", "The engine cannot keep up with this stream's audio.");
  // Answers false so callers can write `return overloaded();`.
  return false;
}

void SttStream::end_of_audio() {
  // From now on, text, audio and idle events are ignored; only queued decodes and translations
  // still act.
  phase_ = Phase::ending;
  queue([](Recognizer& recognizer) { return recognizer.finish(); },
        [](SttStream& self, std::vector<RecognitionUpdate> updates) {
          self.handle(std::move(updates));
          self.partial_.clear();
          // Finishing also waits for pending translations; on_translation calls finish_if_idle
          // again when each one lands.
          self.all_decoded_ = true;
          self.respond();
          self.finish_if_idle();
        });
}

void SttStream::on_audio(std::span<const uint8_t> bytes) {
  if (phase_ == Phase::done || phase_ == Phase::ending) return;
  if (phase_ == Phase::awaiting_start) return fail(400, "invalid_request", "Audio before the start message.");
  // An empty binary frame means end of audio, as an empty text frame does.
  if (bytes.empty()) return on_text("");
  std::vector<int16_t> samples;
  samples.reserve(bytes.size() / 2 + 1);
  std::size_t at = 0;
  if (odd_byte_) {
    // A byte left over from the previous frame is the low half of a sample. For example, leftover
    // 0x34 followed by 0x12 gives 0x1234.
    samples.push_back(static_cast<int16_t>(*odd_byte_ | (bytes[0] << 8)));
    odd_byte_.reset();
    at = 1;
  }
  // Little-endian 16-bit pairs; for example, bytes 0x00 0x80 give -32768.
  for (; at + 1 < bytes.size(); at += 2) samples.push_back(static_cast<int16_t>(bytes[at] | (bytes[at + 1] << 8)));
  // A trailing odd byte waits for the next frame.
  if (at < bytes.size()) odd_byte_ = bytes[at];
  const auto count = static_cast<long>(samples.size());
  // Counted before queueing, so this job's `through` includes the frame.
  received_samples_ += count;
  queue([samples = std::move(samples)](Recognizer& recognizer) { return recognizer.feed(samples); },
        [](SttStream& self, std::vector<RecognitionUpdate> updates) {
          const bool news = self.handle(std::move(updates));
          const bool quiet_too_long =
              self.decoded_samples_ - self.samples_at_last_response_ >= kQuietResponseEveryMs * kSamplesPerMs;
          if (news || quiet_too_long) self.respond();
        },
        count);
}

bool SttStream::handle(std::vector<RecognitionUpdate> updates) {
  // True for any update, even a guess identical to the last one.
  const bool any = !updates.empty();
  for (auto& update : updates) {
    if (update.kind == RecognitionUpdate::Kind::partial) {
      partial_ = std::move(update.words);
    } else {
      partial_.clear();
      finish_final(update.words);
    }
  }
  return any;
}

void SttStream::finish_final(const std::vector<RecognizedWord>& words) {
  const auto pieces = sentence_pieces(words, spoke_before_, SentenceEnd::closed);
  // When the words yield no pieces, nothing is sent and spoke_before_ is left unchanged.
  if (pieces.empty()) return;
  spoke_before_ = true;
  std::string sentence;
  for (const auto& piece : pieces) {
    outgoing_.push_back(original_token(piece, true));
    sentence += piece.text;
    // final_ms_ only grows, taking the latest end time of any final piece.
    if (piece.end_ms) final_ms_ = std::max(final_ms_, *piece.end_ms);
  }
  if (!translating()) {
    // Without translation, the end marker follows the sentence's tokens in the same response.
    outgoing_.push_back(end_marker());
    return;
  }
  // The count keeps the end marker and finish_if_idle waiting until every translation has landed.
  ++pending_translations_;
  std::weak_ptr<SttStream> weak = weak_from_this();
  // The callback holds the stream weakly, so a translation landing after the stream is destroyed
  // is dropped.
  translator_.translate(*options_.target_language, sentence, [weak](std::optional<std::string> translation) {
    if (const auto self = weak.lock()) self->on_translation(std::move(translation));
  });
}

void SttStream::on_translation(std::optional<std::string> translation) {
  // Decremented before the done check, so the count stays right even after the stream ended.
  --pending_translations_;
  if (phase_ == Phase::done) return;
  // A failed translation sends no tokens but still counts down and responds.
  if (translation) {
    for (const auto& text : translation_pieces(*translation, translated_before_)) {
      outgoing_.push_back(nlohmann::ordered_json{{"text", text},
                                                 {"is_final", true},
                                                 {"language", *options_.target_language},
                                                 {"translation_status", "translation"},
                                                 {"source_language", "en"}});
      translated_before_ = true;
    }
  }
  // The translation tokens go out together with the current guess.
  respond();
  // Every utterance heard so far is now captioned and translated: the end marker lets the page
  // release the row at once instead of waiting for the next sentence or for the text to settle.
  // It goes alone, after the page has cut the translation just sent into its sentences.
  if (pending_translations_ == 0) {
    outgoing_.push_back(end_marker());
    respond();
  }
  // This may close the stream when the end of audio is already decoded.
  finish_if_idle();
}

nlohmann::ordered_json SttStream::original_token(const CaptionPiece& piece, bool final) const {
  nlohmann::ordered_json token{{"text", piece.text}};
  if (piece.start_ms) token["start_ms"] = *piece.start_ms;
  if (piece.end_ms) token["end_ms"] = *piece.end_ms;
  token["is_final"] = final;
  // The speaker is always "1" and the identified language always "en".
  if (options_.diarization) token["speaker"] = "1";
  if (options_.language_identification) token["language"] = "en";
  // The status is "none" when a target was asked for but is not translated, for example "en" or a
  // target the translator does not offer.
  if (options_.target_language) token["translation_status"] = translating() ? "original" : "none";
  return token;
}

nlohmann::ordered_json SttStream::end_marker() { return nlohmann::ordered_json{{"text", "<end>"}, {"is_final", true}}; }

bool SttStream::translating() const {
  // English is the source, so a target of "en" is never translated.
  return options_.target_language && *options_.target_language != "en" &&
         translator_.can_translate(*options_.target_language);
}

void SttStream::respond() {
  if (phase_ == Phase::done) return;
  nlohmann::ordered_json tokens = nlohmann::ordered_json::array();
  // Queued finals come first, then the current guess as untimed, non-final tokens.
  for (auto& token : outgoing_) tokens.push_back(std::move(token));
  outgoing_.clear();
  for (const auto& piece : sentence_pieces(partial_, spoke_before_, SentenceEnd::open)) {
    CaptionPiece untimed{piece.text, std::nullopt, std::nullopt};
    tokens.push_back(original_token(untimed, false));
  }
  // Integer division truncates; for example, 48000 samples give 3000 ms and 15 samples give 0 ms.
  const int total_ms = static_cast<int>(decoded_samples_ / kSamplesPerMs);
  // Restarts the count behind progress-only responses.
  samples_at_last_response_ = decoded_samples_;
  output_.send_text(nlohmann::ordered_json{
      {"tokens", tokens}, {"final_audio_proc_ms", std::min(final_ms_, total_ms)}, {"total_audio_proc_ms", total_ms}}
                        .dump());
}

void SttStream::finish_if_idle() {
  // The stream finishes only after the end of audio has been decoded and every translation has
  // landed.
  if (phase_ != Phase::ending || !all_decoded_ || pending_translations_ > 0) return;
  const int total_ms = static_cast<int>(decoded_samples_ / kSamplesPerMs);
  output_.send_text(nlohmann::ordered_json{
      {"tokens", nlohmann::ordered_json::array()},
      {"final_audio_proc_ms", total_ms},
      {"total_audio_proc_ms", total_ms},
      {"finished",
       true}}.dump());
  // end() before close(), so any event raised while closing finds the stream done.
  end();
  output_.close(1000);
}

void SttStream::fail(int code, const std::string& type, const std::string& message) {
  // Only the first failure is sent; after that the stream is done.
  if (phase_ == Phase::done) return;
  output_.send_text(
      nlohmann::ordered_json{{"error_code", code}, {"error_type", type}, {"error_message", message}}.dump());
  end();
  output_.close(1000);
}

void SttStream::on_closed() {
  if (phase_ != Phase::done) end();
}

void SttStream::end() {
  phase_ = Phase::done;
  // exchange ensures the target is released at most once per prepare().
  if (std::exchange(prepared_target_, false)) translator_.release(*options_.target_language);
}

}  // namespace ardeno::speech
