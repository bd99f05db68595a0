// eSpeak NG speech synthesis.
#include "speech/espeak_synthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <future>
#include <memory>
#include <set>

#include "speech/serial_worker.h"

namespace ardeno::speech {

std::vector<float> resample(const std::vector<float>& samples, int from_rate, int to_rate) {
  if (samples.empty() || from_rate == to_rate) return samples;
  const double step = static_cast<double>(from_rate) / to_rate;
  const auto count = static_cast<std::size_t>(static_cast<double>(samples.size()) / step);
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double position = static_cast<double>(i) * step;
    const auto left = static_cast<std::size_t>(position);
    const auto right = std::min(left + 1, samples.size() - 1);
    const auto fraction = static_cast<float>(position - static_cast<double>(left));
    out[i] = samples[left] * (1.0f - fraction) + samples[right] * fraction;
  }
  return out;
}

namespace {

constexpr int kNormalWordsPerMinute = 175;

int collect(short* wave, int count, espeak_EVENT* events) {
  auto* into = static_cast<std::vector<float>*>(events->user_data);
  for (int i = 0; wave && i < count; ++i) into->push_back(static_cast<float>(wave[i]) / 32768.0f);
  return 0;
}

// Sentences waiting behind the one being spoken; read-aloud asks for one at a time.
constexpr std::size_t kWaitingSentences = 16;

class EspeakSynthesizer final : public Synthesizer {
 public:
  // The library starts on the worker, like every later call into it, and the engine does not wait
  // for it: reading its voices takes longer than the rest of the engine's start.
  explicit EspeakSynthesizer(LoopPoster post) : worker_(std::move(post), kWaitingSentences) {
    auto ready = std::make_shared<std::promise<void>>();
    initialized_ = ready->get_future().share();
    (void)worker_.submit([this, ready] {
      initialize();
      ready->set_value();
      return SerialWorker::LoopStep{};
    });
  }

  ~EspeakSynthesizer() override {
    worker_.stop();
    if (sample_rate_ > 0) espeak_Terminate();
  }

  bool speaks(const std::string& language) const override {
    // Ready, or never to be (a worker that stopped or refused the start leaves the promise broken).
    initialized_.wait();
    return sample_rate_ > 0 && languages_.contains(language);
  }

  void synthesize(SynthesisRequest request, Done done) override {
    const bool taken = worker_.submit([this, request = std::move(request), done] {
      return SerialWorker::LoopStep([done, result = speak(request)]() mutable { done(std::move(result)); });
    });
    if (!taken) done(make_error("speech synthesis is busy"));
  }

 private:
  // Fixes the sample rate and the languages, which are only read afterwards.
  void initialize() {
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    sample_rate_ = rate > 0 ? rate : -1;
    if (rate <= 0) return;
    espeak_SetSynthCallback(collect);
    for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
      // languages is a list of (priority byte, name, NUL), ended by a zero byte.
      for (const char* entry = (*voice)->languages; entry && *entry; entry += std::strlen(entry + 1) + 2)
        languages_.insert(std::string(entry + 1));
    }
  }

  Result<std::vector<float>> speak(const SynthesisRequest& request) {
    if (sample_rate_ <= 0) return make_error("speech synthesis is unavailable");
    espeak_VOICE wanted{};
    wanted.languages = request.language.c_str();
    wanted.gender = request.gender == VoiceGender::female ? 2 : 1;
    if (espeak_SetVoiceByProperties(&wanted) != EE_OK) return make_error("no voice for " + request.language);
    espeak_SetParameter(espeakRATE, static_cast<int>(kNormalWordsPerMinute * request.speed), 0);
    std::vector<float> samples;
    const auto status = espeak_Synth(request.text.c_str(), request.text.size() + 1, 0, POS_CHARACTER, 0,
                                     espeakCHARS_UTF8, nullptr, &samples);
    if (status != EE_OK) return make_error("speech synthesis failed", status);
    return resample(samples, sample_rate_, request.sample_rate);
  }

  int sample_rate_ = 0;
  std::set<std::string> languages_;
  std::shared_future<void> initialized_;
  // Last, so that it stops before what its jobs use goes away.
  SerialWorker worker_;
};

}  // namespace

std::unique_ptr<Synthesizer> make_espeak_synthesizer(LoopPoster post) {
  return std::make_unique<EspeakSynthesizer>(std::move(post));
}

}  // namespace ardeno::speech
