// eSpeak NG speech synthesis.
#include "speech/espeak_synthesizer.h"

#include <espeak-ng/speak_lib.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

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

class EspeakSynthesizer final : public Synthesizer {
 public:
  explicit EspeakSynthesizer(LoopPoster post) : post_(std::move(post)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return sample_rate_ != 0; });
  }

  ~EspeakSynthesizer() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }

  bool speaks(const std::string& language) const override {
    std::lock_guard lock(mutex_);
    return sample_rate_ > 0 && languages_.contains(language);
  }

  void synthesize(SynthesisRequest request, Done done) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back({std::move(request), std::move(done)});
    }
    wake_.notify_all();
  }

 private:
  struct Job {
    SynthesisRequest request;
    Done done;
  };

  void run() {
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    {
      std::lock_guard lock(mutex_);
      sample_rate_ = rate > 0 ? rate : -1;
      if (rate > 0) {
        espeak_SetSynthCallback(collect);
        for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
          // languages is a list of (priority byte, name, NUL), ended by a zero byte.
          for (const char* entry = (*voice)->languages; entry && *entry; entry += std::strlen(entry + 1) + 2)
            languages_.insert(std::string(entry + 1));
        }
      }
    }
    wake_.notify_all();
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      auto result = speak(job.request);
      post_([done = std::move(job.done), result = std::move(result)]() mutable { done(std::move(result)); });
    }
    if (rate > 0) espeak_Terminate();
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

  LoopPoster post_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  int sample_rate_ = 0;
  std::set<std::string> languages_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<Synthesizer> make_espeak_synthesizer(LoopPoster post) {
  return std::make_unique<EspeakSynthesizer>(std::move(post));
}

}  // namespace ardeno::speech
