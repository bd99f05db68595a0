// eSpeak NG speech synthesis.
#include "speech/espeak_synthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <cstring>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>

#include "app/posix/opened_library.h"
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

// The library's functions, looked up once it is opened.
struct Espeak {
  decltype(&::espeak_Initialize) initialize;
  decltype(&::espeak_SetSynthCallback) set_synth_callback;
  decltype(&::espeak_ListVoices) list_voices;
  decltype(&::espeak_SetVoiceByProperties) set_voice_by_properties;
  decltype(&::espeak_SetParameter) set_parameter;
  decltype(&::espeak_Synth) synth;
  decltype(&::espeak_Terminate) terminate;
};

Result<Espeak> open_espeak() {
  auto library = OpenedLibrary::open("libespeak-ng.so.1", "libespeak-ng1");
  if (!library) return library.error();
  Espeak espeak{};
  auto& found = library.value();
  found.find(espeak.initialize, "espeak_Initialize");
  found.find(espeak.set_synth_callback, "espeak_SetSynthCallback");
  found.find(espeak.list_voices, "espeak_ListVoices");
  found.find(espeak.set_voice_by_properties, "espeak_SetVoiceByProperties");
  found.find(espeak.set_parameter, "espeak_SetParameter");
  found.find(espeak.synth, "espeak_Synth");
  found.find(espeak.terminate, "espeak_Terminate");
  if (auto complete = found.complete(); !complete) return complete.error();
  return espeak;
}

class LazyEspeakSynthesizer final : public EspeakSynthesizer {
 public:
  explicit LazyEspeakSynthesizer(LoopPoster post)
      : ready_(std::make_shared<std::promise<void>>()),
        initialized_(ready_->get_future().share()),
        worker_(std::move(post), kWaitingSentences) {}

  ~LazyEspeakSynthesizer() override {
    worker_.stop();
    if (sample_rate_ > 0) espeak_.terminate();
  }

  void start() override {
    std::call_once(started_, [this] {
      // A refused job is dropped with the promise, which leaves it broken: speaks() then answers.
      (void)worker_.submit([this, ready = std::move(ready_)] {
        initialize();
        ready->set_value();
        return SerialWorker::LoopStep{};
      });
    });
  }

  bool speaks(const std::string& language) const override {
    // Asking is using: the start is the object's own business, not a change a caller sees.
    const_cast<LazyEspeakSynthesizer*>(this)->start();
    // Ready, or never to be (a worker that stopped or refused the start leaves the promise broken).
    initialized_.wait();
    return sample_rate_ > 0 && languages_.contains(language);
  }

  void synthesize(SynthesisRequest request, Done done) override {
    start();
    const bool taken = worker_.submit([this, request = std::move(request), done] {
      return SerialWorker::LoopStep([done, result = speak(request)]() mutable { done(std::move(result)); });
    });
    if (!taken) done(make_error("speech synthesis is busy"));
  }

 private:
  // Fixes the sample rate and the languages, which are only read afterwards.
  void initialize() {
    auto opened = open_espeak();
    if (!opened) {
      std::cerr << "ardeno-speech: reading aloud is unavailable: " << opened.error().text << "\n";
      sample_rate_ = -1;
      return;
    }
    espeak_ = opened.value();
    const int rate = espeak_.initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    sample_rate_ = rate > 0 ? rate : -1;
    if (rate <= 0) return;
    espeak_.set_synth_callback(collect);
    for (const espeak_VOICE** voice = espeak_.list_voices(nullptr); voice && *voice; ++voice) {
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
    if (espeak_.set_voice_by_properties(&wanted) != EE_OK) return make_error("no voice for " + request.language);
    espeak_.set_parameter(espeakRATE, static_cast<int>(kNormalWordsPerMinute * request.speed), 0);
    std::vector<float> samples;
    const auto status = espeak_.synth(request.text.c_str(), request.text.size() + 1, 0, POS_CHARACTER, 0,
                                      espeakCHARS_UTF8, nullptr, &samples);
    if (status != EE_OK) return make_error("speech synthesis failed", status);
    return resample(samples, sample_rate_, request.sample_rate);
  }

  Espeak espeak_{};
  int sample_rate_ = 0;
  std::set<std::string> languages_;
  std::once_flag started_;
  std::shared_ptr<std::promise<void>> ready_;
  std::shared_future<void> initialized_;
  // Last, so that it stops before what its jobs use goes away.
  SerialWorker worker_;
};

}  // namespace

std::unique_ptr<EspeakSynthesizer> make_espeak_synthesizer(LoopPoster post) {
  return std::make_unique<LazyEspeakSynthesizer>(std::move(post));
}

}  // namespace ardeno::speech
