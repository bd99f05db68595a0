#pragma once
// A synthesizer with a time limit on every request: a request that has not been answered in
// time ends with an error, and its late answer is dropped. Until a hung synthesizer answers
// again it gets no more work: later requests end with an error at once instead of queueing
// behind it.

#include <chrono>
#include <memory>

#include "speech/synthesizer.h"

namespace ardeno::speech {

// A sentence takes eSpeak well under a second.
inline constexpr std::chrono::milliseconds kSynthesisLimit{10000};

class TimedSynthesizer final : public Synthesizer {
 public:
  // Its time limits run on the default GLib main context, where `done` runs too.
  TimedSynthesizer(Synthesizer& inner, std::chrono::milliseconds limit = kSynthesisLimit);

  bool speaks(const std::string& language) const override { return inner_.speaks(language); }
  void synthesize(SynthesisRequest request, Done done) override;

 private:
  struct Pending;

  Synthesizer& inner_;
  std::chrono::milliseconds limit_;
  // Shared with the pending requests, which outlive no loop iteration of ours.
  std::shared_ptr<bool> hung_ = std::make_shared<bool>(false);
};

}  // namespace ardeno::speech
