#pragma once
// Streaming English recognition with PocketSphinx and its own voice-activity detection.

#include <memory>
#include <string>

#include "app/result.h"
#include "speech/name_spelling.h"
#include "speech/recognizer.h"

namespace ardeno::speech {

struct PocketSphinxModel {
  std::string acoustic_model;  // folder
  std::string language_model;  // .lm.bin
  std::string dictionary;      // .dict
};

// Debian's en-us model, or the folder named by ARDENO_SPEECH_MODEL_DIR.
PocketSphinxModel default_english_model();

// Finals come one per sentence, with names spelled by `names` when given.
Result<std::unique_ptr<Recognizer>> make_pocketsphinx_recognizer(const PocketSphinxModel& model,
                                                                 std::shared_ptr<NameSpelling> names = nullptr);

}  // namespace ardeno::speech
