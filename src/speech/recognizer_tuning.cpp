// Decoder settings from the environment.
#include "speech/recognizer_tuning.h"

#include <sstream>

namespace ardeno::speech {

// Each pass reads two whitespace-separated tokens. A trailing name with no value fails the read
// and ends the loop, so it is dropped. A name need not start with '-'.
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

std::vector<std::string> model_feature_settings(std::string_view feat_params) {
  std::vector<std::string> names;
  std::istringstream lines{std::string(feat_params)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string name;
    // Only each line's first token counts, and a lone "-" is skipped.
    if (words >> name && name.size() > 1 && name.front() == '-') names.push_back(name);
  }
  return names;
}

}  // namespace ardeno::speech
