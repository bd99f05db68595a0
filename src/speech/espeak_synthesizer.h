#pragma once
// eSpeak NG on one worker thread (the library keeps global state).

#include <memory>

#include "speech/serial_worker.h"
#include "speech/synthesizer.h"

namespace ardeno::speech {

// The library is opened and started on the worker at the first request, or at start(): loading it
// and reading its voices would otherwise take processor time from the program's own start.
class EspeakSynthesizer : public Synthesizer {
 public:
  // Begins loading without waiting for it; later calls do nothing.
  virtual void start() = 0;
};

std::unique_ptr<EspeakSynthesizer> make_espeak_synthesizer(LoopPoster post);

}  // namespace ardeno::speech
