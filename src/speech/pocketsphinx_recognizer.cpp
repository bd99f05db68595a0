// PocketSphinx streaming recognition.
#include "speech/pocketsphinx_recognizer.h"

#include <pocketsphinx.h>

#include <cstdlib>
#include <sstream>

#include "speech/recognizer_tuning.h"

namespace ardeno::speech {

namespace {

constexpr int kSamplesPerMs = 16;
constexpr int kFrameMs = 10;  // PocketSphinx's frame rate is 100 per second
// Under the page's 250 ms budget between drafts with room for the 20 ms blocks audio comes in.
constexpr int kPartialEveryMs = 200;
// Digital silence (a muted or idle output) carries no speech, and decoding it drags the
// cepstral mean so far that the next sentence is misheard; such blocks are skipped.
constexpr int kSilentAmplitude = 8;

struct DecoderFree {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};

class PocketSphinxRecognizer final : public Recognizer {
 public:
  explicit PocketSphinxRecognizer(std::unique_ptr<ps_decoder_t, DecoderFree> decoder) : decoder_(std::move(decoder)) {
    ps_start_stream(decoder_.get());
    ps_start_utt(decoder_.get());
  }

  std::vector<RecognitionUpdate> feed(std::span<const int16_t> samples) override {
    std::vector<RecognitionUpdate> updates;
    constexpr std::size_t kBlock = 320;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
      const auto block = samples.subspan(at, std::min(kBlock, samples.size() - at));
      if (!in_utterance_ && digitally_silent(block)) {
        skipped_samples_ += static_cast<long>(block.size());
        continue;
      }
      ps_process_raw(decoder_.get(), block.data(), block.size(), FALSE, FALSE);
      since_partial_samples_ += static_cast<long>(block.size());
      const bool in_speech = ps_get_in_speech(decoder_.get()) != 0;
      if (in_speech && !in_utterance_) {
        in_utterance_ = true;
        utterance_offset_ms_ = static_cast<int>(skipped_samples_ / kSamplesPerMs);
        since_partial_samples_ = 0;
      }
      if (in_utterance_ && in_speech && since_partial_samples_ >= kPartialEveryMs * kSamplesPerMs) {
        // Carried over rather than reset, so the cadence does not stretch by a block each time.
        since_partial_samples_ -= kPartialEveryMs * kSamplesPerMs;
        if (auto partial = partial_update()) updates.push_back(std::move(*partial));
      }
      if (in_utterance_ && !in_speech) {
        if (auto final = end_utterance()) updates.push_back(std::move(*final));
      }
    }
    return updates;
  }

  std::vector<RecognitionUpdate> finish() override {
    std::vector<RecognitionUpdate> updates;
    if (in_utterance_) {
      if (auto final = end_utterance()) updates.push_back(std::move(*final));
    }
    return updates;
  }

 private:
  static bool digitally_silent(std::span<const int16_t> block) {
    for (const auto sample : block)
      if (sample > kSilentAmplitude || sample < -kSilentAmplitude) return false;
    return true;
  }

  std::optional<RecognitionUpdate> partial_update() {
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(decoder_.get(), &score);
    const std::string text = hypothesis ? hypothesis : "";
    // An unchanged guess is still sent: it tells the listener the engine keeps up while speaking.
    if (text.empty()) return std::nullopt;
    RecognitionUpdate update{RecognitionUpdate::Kind::partial, {}};
    std::istringstream words(text);
    for (std::string word; words >> word;) update.words.push_back(RecognizedWord{word, 0, 0});
    return update;
  }

  std::optional<RecognitionUpdate> end_utterance() {
    ps_end_utt(decoder_.get());
    in_utterance_ = false;
    RecognitionUpdate update{RecognitionUpdate::Kind::final, {}};
    for (ps_seg_t* segment = ps_seg_iter(decoder_.get()); segment; segment = ps_seg_next(segment)) {
      int start_frame = 0, end_frame = 0;
      ps_seg_frames(segment, &start_frame, &end_frame);
      // Frames count decoded audio only; skipped silence is added back to give stream times.
      update.words.push_back(RecognizedWord{ps_seg_word(segment), start_frame * kFrameMs + utterance_offset_ms_,
                                            (end_frame + 1) * kFrameMs + utterance_offset_ms_});
    }
    ps_start_utt(decoder_.get());
    bool any_word = false;
    for (const auto& word : update.words) any_word = any_word || spoken_word(word.text).has_value();
    if (!any_word) return std::nullopt;
    return update;
  }

  std::unique_ptr<ps_decoder_t, DecoderFree> decoder_;
  bool in_utterance_ = false;
  long skipped_samples_ = 0;
  long since_partial_samples_ = 0;
  int utterance_offset_ms_ = 0;
};

}  // namespace

PocketSphinxModel default_english_model() {
  std::string root = "/usr/share/pocketsphinx/model/en-us";
  if (const char* dir = std::getenv("ARDENO_SPEECH_MODEL_DIR"); dir && *dir) root = dir;
  return PocketSphinxModel{root + "/en-us", root + "/en-us.lm.bin", root + "/cmudict-en-us.dict"};
}

namespace {

// One language model for every stream: it is most of a decoder's memory and is only read while
// decoding (streams are decoded one at a time, on the server's loop).
ngram_model_t* shared_language_model(cmd_ln_t* config, logmath_t* logmath, const std::string& path) {
  static ngram_model_t* model = nullptr;
  static std::string loaded_path;
  if (!model || loaded_path != path) {
    model = ngram_model_read(config, path.c_str(), NGRAM_AUTO, logmath);
    loaded_path = path;
  }
  return model;
}

// Unknown names pass the parser unremarked; a mistyped setting must not go unnoticed.
bool known_setting(const std::string& name) {
  for (const arg_t* argument = ps_args(); argument->name; ++argument)
    if (name == argument->name) return true;
  return false;
}

}  // namespace

Result<std::unique_ptr<Recognizer>> make_pocketsphinx_recognizer(const PocketSphinxModel& model) {
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic_model.c_str(), "-dict", model.dictionary.c_str(),
                  // A quarter second of silence ends an utterance (half a second by
                  // default), for captions that settle sooner.
                  "-vad_postspeech", "25", "-logfn", "/dev/null", nullptr);
  if (!config) return make_error("speech model settings rejected");
  // Settings to try (ARDENO_SPEECH_DECODER), read once: the decoder keeps pointers into them.
  static const std::vector<std::string> settings = decoder_arguments(std::getenv("ARDENO_SPEECH_DECODER"));
  // The parser skips its first argument as the program's name.
  std::vector<char*> settings_argv{const_cast<char*>("ardeno-speech")};
  for (std::size_t i = 0; i < settings.size(); i += 2) {
    if (!known_setting(settings[i])) {
      cmd_ln_free_r(config);
      return make_error("unknown speech decoder setting " + settings[i]);
    }
    settings_argv.push_back(const_cast<char*>(settings[i].c_str()));
    settings_argv.push_back(const_cast<char*>(settings[i + 1].c_str()));
  }
  // Not strict: strict parsing refuses every name that already holds its default.
  if (settings_argv.size() > 1 &&
      !cmd_ln_parse_r(config, ps_args(), static_cast<int32>(settings_argv.size()), settings_argv.data(), FALSE))
    return make_error("speech decoder settings rejected");
  std::unique_ptr<ps_decoder_t, DecoderFree> decoder(ps_init(config));
  if (!decoder) {
    cmd_ln_free_r(config);
    return make_error("speech model could not be loaded from " + model.acoustic_model);
  }
  ngram_model_t* language_model = shared_language_model(config, ps_get_logmath(decoder.get()), model.language_model);
  cmd_ln_free_r(config);  // the decoder holds its own reference
  if (!language_model) return make_error("language model could not be loaded from " + model.language_model);
  // Each decoder drops a reference when it ends; the shared model must outlive them all.
  ngram_model_retain(language_model);
  if (ps_set_lm(decoder.get(), "words", language_model) != 0 || ps_set_search(decoder.get(), "words") != 0)
    return make_error("language model rejected");
  return std::unique_ptr<Recognizer>(std::make_unique<PocketSphinxRecognizer>(std::move(decoder)));
}

}  // namespace ardeno::speech
