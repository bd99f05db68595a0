// Dictionary entries of the language model's words.
#include "speech/dictionary_subset.h"

#include <algorithm>

namespace ardeno::speech {

// Keeps each whole line, with any carriage return stripped, whose word is accepted by `known`
// after any "(digits)" suffix is removed. Lines are tested independently, so each alternative
// pronunciation is kept or dropped on its own.
std::string dictionary_subset(std::istream& dictionary, const std::function<bool(const std::string& word)>& known) {
  std::string kept;
  for (std::string line; std::getline(dictionary, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto end = line.find_first_of(" \t");
    // A line that begins with a blank, or has no blank at all (an empty line or a word without
    // phones), has no word to test and is skipped.
    if (end == 0 || end == std::string::npos) continue;
    std::string word = line.substr(0, end);
    // "read(2)" is another way to say "read".
    if (const auto open = word.rfind('('); open != std::string::npos && open > 0 && open + 2 < word.size() &&
                                           word.back() == ')' &&
                                           std::all_of(word.begin() + static_cast<long>(open) + 1, word.end() - 1,
                                                       [](char c) { return c >= '0' && c <= '9'; }))
      word.erase(open);
    // Example: "read(2) R EH D" is kept when known("read") is true, and is kept exactly as
    // written.
    if (known(word)) kept += line + '\n';
  }
  return kept;
}

}  // namespace ardeno::speech
