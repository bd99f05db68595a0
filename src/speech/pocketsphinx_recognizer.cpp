// PocketSphinx streaming recognition.
#include "speech/pocketsphinx_recognizer.h"

#include <malloc.h>
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>

#include "app/unique_fd.h"
#include "speech/dictionary_subset.h"
#include "speech/level_normalizer.h"
#include "speech/recognizer_tuning.h"
#include "speech/sentence_split.h"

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

// One language model for every stream: it is most of a decoder's memory and takes seconds to
// load. Scoring writes to its lookup caches, so the decoders that share it take turns: each
// holds `turn` while it decodes, and while it takes or drops its reference.
struct SharedLanguageModel {
  ngram_model_t* model = nullptr;
  logmath_t* logmath = nullptr;  // the model's
  std::mutex turn;
};

class PocketSphinxRecognizer final : public Recognizer {
 public:
  PocketSphinxRecognizer(std::unique_ptr<ps_decoder_t, DecoderFree> decoder,
                         std::shared_ptr<SharedLanguageModel> language_model, std::shared_ptr<NameSpelling> names,
                         bool level_input)
      : language_model_(std::move(language_model)),
        decoder_(std::move(decoder)),
        names_(std::move(names)),
        level_input_(level_input) {
    std::lock_guard turn(language_model_->turn);
    ps_start_stream(decoder_.get());
    ps_start_utt(decoder_.get());
  }

  ~PocketSphinxRecognizer() override {
    {
      std::lock_guard turn(language_model_->turn);
      decoder_.reset();
    }
    // A decoder is tens of megabytes in many small blocks, freed into its thread's arena, which
    // keeps them: without this an engine whose streams have ended stays at its peak.
    malloc_trim(0);
  }

  std::vector<RecognitionUpdate> feed(std::span<const int16_t> samples) override { return with_names(decode(samples)); }

  std::vector<RecognitionUpdate> finish() override {
    std::vector<RecognitionUpdate> updates;
    {
      std::lock_guard turn(language_model_->turn);
      if (in_utterance_) end_utterance(updates);
    }
    return with_names(std::move(updates));
  }

 private:
  std::vector<RecognitionUpdate> decode(std::span<const int16_t> samples) {
    std::lock_guard turn(language_model_->turn);
    std::vector<RecognitionUpdate> updates;
    constexpr std::size_t kBlock = 320;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
      const auto block = samples.subspan(at, std::min(kBlock, samples.size() - at));
      if (!in_utterance_ && digitally_silent(block)) {
        skipped_samples_ += static_cast<long>(block.size());
        continue;
      }
      std::array<int16_t, kBlock> leveled;
      const auto heard = std::span(leveled).first(block.size());
      std::copy(block.begin(), block.end(), heard.begin());
      if (level_input_) level_.process(heard);
      ps_process_raw(decoder_.get(), heard.data(), heard.size(), FALSE, FALSE);
      measure_levels(block);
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
      if (in_utterance_ && !in_speech) end_utterance(updates);
    }
    return updates;
  }

  // Outside the decoders' turn: the analyser may take its whole time limit, and the other
  // streams must not wait on it.
  std::vector<RecognitionUpdate> with_names(std::vector<RecognitionUpdate> updates) {
    if (names_)
      for (auto& update : updates)
        if (update.kind == RecognitionUpdate::Kind::final) spell_names(update.words);
    return updates;
  }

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

  // Levels of the decoded audio in 10 ms frames, counted as the decoder counts its frames:
  // from the start of the stream, over decoded audio only.
  void measure_levels(std::span<const int16_t> block) {
    for (const auto sample : block) {
      frame_energy_ += static_cast<double>(sample) * sample;
      if (++frame_samples_ == kFrameMs * kSamplesPerMs) {
        frame_levels_.push_back(std::sqrt(frame_energy_ / frame_samples_));
        frame_energy_ = 0;
        frame_samples_ = 0;
      }
    }
    // Between utterances only the last second can belong to the next one: noise that never
    // turns into speech must not pile up.
    constexpr std::size_t kKeptFrames = 1000 / kFrameMs;
    if (!in_utterance_ && frame_levels_.size() > 2 * kKeptFrames) {
      const auto dropped = frame_levels_.size() - kKeptFrames;
      frame_levels_.erase(frame_levels_.begin(), frame_levels_.begin() + static_cast<long>(dropped));
      levels_first_frame_ += static_cast<int>(dropped);
    }
  }

  // The language model's odds of a sentence end between `last` and `next`: ending there and
  // starting afresh with `next`, against `next` going on from `before last`.
  double sentence_end_odds(const std::string& before, const std::string& last, const std::string& next) const {
    logmath_t* logmath = ps_get_logmath(decoder_.get());
    const char* history = before.empty() ? "<s>" : before.c_str();
    const auto ln = [&](int32 score) { return logmath_log_to_ln(logmath, score); };
    return ln(ngram_probv(language_model_->model, "</s>", last.c_str(), history, nullptr)) +
           ln(ngram_probv(language_model_->model, next.c_str(), "<s>", nullptr)) -
           ln(ngram_probv(language_model_->model, next.c_str(), last.c_str(), history, nullptr));
  }

  // Each sentence of the utterance becomes a final of its own.
  void end_utterance(std::vector<RecognitionUpdate>& updates) {
    ps_end_utt(decoder_.get());
    in_utterance_ = false;
    std::vector<RecognizedWord> words;
    for (ps_seg_t* segment = ps_seg_iter(decoder_.get()); segment; segment = ps_seg_next(segment)) {
      int start_frame = 0, end_frame = 0;
      ps_seg_frames(segment, &start_frame, &end_frame);
      // Frames count decoded audio only; skipped silence is added back to give stream times.
      words.push_back(RecognizedWord{ps_seg_word(segment), start_frame * kFrameMs + utterance_offset_ms_,
                                     (end_frame + 1) * kFrameMs + utterance_offset_ms_});
    }
    const auto quiet = quiet_stretches(frame_levels_, levels_first_frame_ * kFrameMs + utterance_offset_ms_);
    levels_first_frame_ += static_cast<int>(frame_levels_.size());
    frame_levels_.clear();
    ps_start_utt(decoder_.get());
    const auto odds = [this](const std::string& before, const std::string& last, const std::string& next) {
      return sentence_end_odds(before, last, next);
    };
    for (auto& sentence : split_sentences(words, quiet, odds)) {
      bool any_word = false;
      for (const auto& word : sentence) any_word = any_word || spoken_word(word.text).has_value();
      if (!any_word) continue;
      updates.push_back(RecognitionUpdate{RecognitionUpdate::Kind::final, std::move(sentence)});
    }
  }

  void spell_names(std::vector<RecognizedWord>& sentence) {
    std::vector<std::string> plain;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < sentence.size(); ++i) {
      if (auto word = spoken_word(sentence[i].text)) {
        plain.push_back(std::move(*word));
        at.push_back(i);
      }
    }
    const auto spelled = names_->spell(plain);
    if (spelled.size() != plain.size()) return;
    for (std::size_t i = 0; i < at.size(); ++i) sentence[at[i]].text = spelled[i];
  }

  std::shared_ptr<SharedLanguageModel> language_model_;
  std::unique_ptr<ps_decoder_t, DecoderFree> decoder_;
  std::shared_ptr<NameSpelling> names_;
  LevelNormalizer level_;
  bool level_input_;
  bool in_utterance_ = false;
  long skipped_samples_ = 0;
  long since_partial_samples_ = 0;
  int utterance_offset_ms_ = 0;
  std::vector<double> frame_levels_;  // since the last utterance ended
  int levels_first_frame_ = 0;
  double frame_energy_ = 0;
  int frame_samples_ = 0;
};

}  // namespace

PocketSphinxModel default_english_model() {
  std::string root = "/usr/share/pocketsphinx/model/en-us";
  if (const char* dir = std::getenv("ARDENO_SPEECH_MODEL_DIR"); dir && *dir) root = dir;
  return PocketSphinxModel{root + "/en-us", root + "/en-us.lm.bin", root + "/cmudict-en-us.dict"};
}

namespace {

// Decoders are made one at a time (the library's logging is global state); the language model
// is loaded by the first.
std::mutex making;

std::shared_ptr<SharedLanguageModel> shared_language_model(cmd_ln_t* config, const std::string& path) {
  static std::shared_ptr<SharedLanguageModel> shared;
  static std::string loaded_path;
  if (!shared || loaded_path != path) {
    // Loaded before any decoder, which needs its words first; in the base and with the tables
    // each decoder makes for itself, so that its scores mean the same to all of them. The model
    // keeps using it without holding a reference (each new decoder's search reads it): it lives
    // as long as the model, never with a decoder that may end first.
    logmath_t* logmath = logmath_init(cmd_ln_float32_r(config, "-logbase"), 0, cmd_ln_boolean_r(config, "-bestpath"));
    auto model = ngram_model_read(config, path.c_str(), NGRAM_AUTO, logmath);
    if (!model) {
      logmath_free(logmath);
      return nullptr;
    }
    shared = std::make_shared<SharedLanguageModel>();
    shared->model = model;
    shared->logmath = logmath;
    loaded_path = path;
  }
  return shared;
}

// The dictionary's entries for the words `model` knows, in a file of memory for the decoder to
// read; not open when that cannot be made, and the whole dictionary serves.
UniqueFd dictionary_for(ngram_model_t* model, const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  const int32 unknown = ngram_unknown_wid(model);
  const std::string entries =
      dictionary_subset(in, [&](const std::string& word) { return ngram_wid(model, word.c_str()) != unknown; });
  UniqueFd file(memfd_create("ardeno-dictionary", MFD_CLOEXEC));
  if (!file || entries.empty()) return {};
  for (std::size_t done = 0; done < entries.size();) {
    const auto wrote = write(file.get(), entries.data() + done, entries.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return {};
    done += static_cast<std::size_t>(wrote);
  }
  return file;
}

// Unknown names pass the parser unremarked; a mistyped setting must not go unnoticed.
bool known_setting(const std::string& name) {
  for (const arg_t* argument = ps_args(); argument->name; ++argument)
    if (name == argument->name) return true;
  return false;
}

}  // namespace

Result<std::unique_ptr<Recognizer>> make_pocketsphinx_recognizer(const PocketSphinxModel& model,
                                                                 std::shared_ptr<NameSpelling> names) {
  // Loads beside the decoder.
  if (names) names->prepare();
  std::lock_guard lock(making);
  // Set once for the process: a decoder's own log file would be swapped under the others.
  static const bool quiet = (err_set_logfp(nullptr), true);
  (void)quiet;
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acoustic_model.c_str(), "-dict", model.dictionary.c_str(),
                  // A quarter second of silence ends an utterance (half a second by
                  // default), for captions that settle sooner.
                  "-vad_postspeech", "25",
                  // At most 5000 HMMs a frame (30 000 by default): the search's widest frames,
                  // in noise and unclear speech, cost a fifth of the decoding time and gained
                  // no words on varied and noisy voices.
                  "-maxhmmpf", "5000", nullptr);
  if (!config) return make_error("speech model settings rejected");
  // Settings to try (ARDENO_SPEECH_DECODER), read once: the decoder keeps pointers into them.
  static const std::vector<std::string> settings = decoder_arguments(std::getenv("ARDENO_SPEECH_DECODER"));
  // The parser skips its first argument as the program's name.
  std::vector<char*> settings_argv{const_cast<char*>("ardeno-speech")};
  std::ifstream feat_params(model.acoustic_model + "/feat.params");
  const auto fixed = model_feature_settings(
      std::string(std::istreambuf_iterator<char>(feat_params), std::istreambuf_iterator<char>()));
  for (std::size_t i = 0; i < settings.size(); i += 2) {
    if (!known_setting(settings[i])) {
      cmd_ln_free_r(config);
      return make_error("unknown speech decoder setting " + settings[i]);
    }
    // A try of -agc or -cmn would otherwise measure the defaults and look like a finding.
    if (std::ranges::find(fixed, settings[i]) != fixed.end()) {
      cmd_ln_free_r(config);
      return make_error("speech decoder setting " + settings[i] + " is fixed by the acoustic model");
    }
    settings_argv.push_back(const_cast<char*>(settings[i].c_str()));
    settings_argv.push_back(const_cast<char*>(settings[i + 1].c_str()));
  }
  // Not strict: strict parsing refuses every name that already holds its default.
  if (settings_argv.size() > 1 &&
      !cmd_ln_parse_r(config, ps_args(), static_cast<int32>(settings_argv.size()), settings_argv.data(), FALSE))
    return make_error("speech decoder settings rejected");
  auto language_model = shared_language_model(config, model.language_model);
  if (!language_model) {
    cmd_ln_free_r(config);
    return make_error("language model could not be loaded from " + model.language_model);
  }
  // Read by ps_init and closed after it: no copy stays in memory between streams.
  const UniqueFd dictionary = dictionary_for(language_model->model, model.dictionary);
  if (dictionary) cmd_ln_set_str_r(config, "-dict", ("/proc/self/fd/" + std::to_string(dictionary.get())).c_str());
  std::unique_ptr<ps_decoder_t, DecoderFree> decoder(ps_init(config));
  cmd_ln_free_r(config);  // the decoder holds its own reference
  if (!decoder) return make_error("speech model could not be loaded from " + model.acoustic_model);
  {
    std::lock_guard turn(language_model->turn);
    // Each decoder drops a reference when it ends; the shared model must outlive them all.
    ngram_model_retain(language_model->model);
    if (ps_set_lm(decoder.get(), "words", language_model->model) != 0 || ps_set_search(decoder.get(), "words") != 0) {
      decoder.reset();
      return make_error("language model rejected");
    }
  }
  // ARDENO_SPEECH_LEVEL=off hears the input as it comes, for the accuracy benchmark's comparison.
  static const bool level_input = [] {
    const char* level = std::getenv("ARDENO_SPEECH_LEVEL");
    return !level || std::string_view(level) != "off";
  }();
  return std::unique_ptr<Recognizer>(
      std::make_unique<PocketSphinxRecognizer>(std::move(decoder), language_model, std::move(names), level_input));
}

}  // namespace ardeno::speech
