// Decoder settings from the environment.
#include "speech/recognizer_tuning.h"

#include <sstream>

namespace ardeno::speech {

std::vector<std::string> decoder_arguments(const char* extra) {
  std::vector<std::string> pairs;
  std::istringstream words(extra ? extra : "");
  for (std::string name, value; words >> name >> value;) {
    std::size_t at = 0;
    while (at < pairs.size() && pairs[at] != name) at += 2;
    if (at < pairs.size()) {
      pairs[at + 1] = value;
    } else {
      pairs.push_back(name);
      pairs.push_back(value);
    }
  }
  return pairs;
}

}  // namespace ardeno::speech
