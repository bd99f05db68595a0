// Sentence translation from English.
#include "speech/translator.h"

namespace ardeno::speech {

bool Translator::can_translate(const std::string& target) const {
  for (const auto& offered : targets())
    if (offered == target) return true;
  return false;
}

}  // namespace ardeno::speech
