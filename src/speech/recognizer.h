#pragma once
// The recogniser seen by a speech-to-text stream: audio in, provisional and finished
// utterances out.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "speech/sentence_form.h"

namespace ardeno::speech {

struct RecognitionUpdate {
  enum class Kind { partial, final } kind;
  std::vector<RecognizedWord> words;  // partial words carry no times
};

class Recognizer {
 public:
  virtual ~Recognizer() = default;
  // 16 kHz mono samples; blocks while decoding them (call off the server's loop for long runs).
  virtual std::vector<RecognitionUpdate> feed(std::span<const int16_t> samples) = 0;
  // Ends the open utterance, if any, as final.
  virtual std::vector<RecognitionUpdate> finish() = 0;
};

}  // namespace ardeno::speech
