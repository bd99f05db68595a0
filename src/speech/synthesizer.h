#pragma once
// Speech synthesis as a read-aloud socket sees it.

#include <functional>
#include <string>
#include <vector>

#include "app/result.h"
#include "speech/voices.h"

namespace ardeno::speech {

struct SynthesisRequest {
  std::string text;
  std::string language;  // base code
  VoiceGender gender = VoiceGender::female;
  double speed = 1.0;
  int sample_rate = 48000;
};

class Synthesizer {
 public:
  using Done = std::function<void(Result<std::vector<float>> samples)>;
  virtual ~Synthesizer() = default;
  virtual bool speaks(const std::string& language) const = 0;
  // `done` runs on the server's loop.
  virtual void synthesize(SynthesisRequest request, Done done) = 0;
};

// Linear resampling of mono audio.
std::vector<float> resample(const std::vector<float>& samples, int from_rate, int to_rate);

}  // namespace ardeno::speech
