// Caption text from recognised words.
#include "speech/sentence_form.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace ardeno::speech {

namespace {

// Compared with the lower-case first spoken word of a sentence to choose "?" over ".".
constexpr std::array<std::string_view, 17> kQuestionStarts = {"what", "who",   "whom",  "whose",  "where", "when",
                                                              "why",  "how",   "which", "do",     "does",  "did",
                                                              "can",  "could", "would", "should", "shall"};

std::string capitalised(std::string word) {
  // The byte goes through unsigned char because std::toupper is undefined for negative char
  // values; only the first byte changes.
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

// English spells the pronoun "I" (and its contractions) with a capital anywhere.
std::string with_pronoun_capital(std::string word) {
  if (word == "i" || word.starts_with("i'")) word[0] = 'I';
  return word;
}

}  // namespace

std::optional<std::string> spoken_word(const std::string& recognised) {
  // Entries starting with '<', '[' or '+' are silence or noise markers, not words.
  if (recognised.empty() || recognised.front() == '<' || recognised.front() == '[' || recognised.front() == '+')
    return std::nullopt;
  std::string word = recognised;
  // "to(2)" becomes "to"; a '(' at position 0 is left alone, so the word is never cut to nothing.
  if (const auto variant = word.find('('); variant != std::string::npos && variant > 0) word.resize(variant);
  return word;
}

std::vector<CaptionPiece> sentence_pieces(const std::vector<RecognizedWord>& words, bool follows_text,
                                          SentenceEnd end) {
  std::vector<CaptionPiece> pieces;
  std::string first_word;
  for (const auto& recognised : words) {
    auto word = spoken_word(recognised.text);
    if (!word) continue;
    std::string text = with_pronoun_capital(*word);
    if (pieces.empty()) {
      // The lower-case form is kept for the question test, while the shown text gets its capital.
      first_word = *word;
      text = capitalised(text);
    }
    // For "hello" and "world" with follows_text false, the pieces are "Hello" and " world".
    const bool spaced = !pieces.empty() || follows_text;
    pieces.push_back(CaptionPiece{(spaced ? " " : "") + text, recognised.start_ms, recognised.end_ms});
  }
  if (end == SentenceEnd::closed && !pieces.empty()) {
    const bool question =
        std::find(kQuestionStarts.begin(), kQuestionStarts.end(), first_word) != kQuestionStarts.end();
    // The mark has zero length at the last word's end time; "how are you" closed gives a final "?"
    // piece. An utterance of only silence gets no mark.
    pieces.push_back(CaptionPiece{question ? "?" : ".", pieces.back().end_ms, pieces.back().end_ms});
  }
  return pieces;
}

std::vector<std::string> translation_pieces(const std::string& text, bool follows_text) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of spaces, tabs and newlines collapse. "  a  b" with follows_text false gives "a" and "
    // b".
    const auto start = text.find_first_not_of(" \t\n", at);
    if (start == std::string::npos) break;
    auto stop = text.find_first_of(" \t\n", start);
    if (stop == std::string::npos) stop = text.size();
    const bool spaced = !pieces.empty() || follows_text;
    pieces.push_back((spaced ? " " : "") + text.substr(start, stop - start));
    at = stop;
  }
  return pieces;
}

}  // namespace ardeno::speech
