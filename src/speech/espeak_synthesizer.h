#pragma once
// eSpeak NG on one worker thread (the library keeps global state).

#include <memory>

#include "speech/serial_worker.h"
#include "speech/synthesizer.h"

namespace ardeno::speech {

std::unique_ptr<Synthesizer> make_espeak_synthesizer(LoopPoster post);

}  // namespace ardeno::speech
