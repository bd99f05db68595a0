#pragma once
// Where one utterance holds more than one sentence. The voice-activity detector ends an
// utterance only at a long pause, and people often run sentences together with a shorter one;
// each sentence should still be its own caption row and its own translation.

#include <functional>
#include <string>
#include <vector>

#include "speech/sentence_form.h"

namespace ardeno::speech {

// A stretch of the stream (in ms) quiet enough to be a pause, whatever word the recogniser
// stretched over it: recognisers often give a short pause to the word before it.
struct QuietStretch {
  int start_ms = 0;
  int end_ms = 0;
};

// Natural-log odds that a sentence ends after `last` (said after `before`, empty at the start)
// and the next begins with `next`, against `next` simply following; from a language model.
using SentenceEndOdds =
    std::function<double(const std::string& before, const std::string& last, const std::string& next)>;

// Splits one utterance's words into sentences, in order; silence and filler entries stay with
// the sentence they follow. A sentence ends where the speaker paused and the language model
// finds an end there likely, unless that would leave a one-word sentence, the next word only
// continues (a conjunction), or the sentence opened with a subordinate clause that the pause
// merely closes ("If you need help, call me").
std::vector<std::vector<RecognizedWord>> split_sentences(const std::vector<RecognizedWord>& words,
                                                         const std::vector<QuietStretch>& quiet,
                                                         const SentenceEndOdds& odds);

// Stretches of at least two 10 ms frames whose level is far below the utterance's loud
// frames; `frame_levels` are RMS levels of consecutive 10 ms frames from `first_frame_ms`.
std::vector<QuietStretch> quiet_stretches(const std::vector<double>& frame_levels, int first_frame_ms);

}  // namespace ardeno::speech
