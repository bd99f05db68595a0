#pragma once
// Turns the recogniser's lower-case words into caption text: capitals, sentence punctuation
// and the leading spaces that join tokens, so the transcript's sentence rules apply.

#include <optional>
#include <string>
#include <vector>

namespace ardeno::speech {

struct RecognizedWord {
  std::string text;  // as the recogniser spells it, e.g. "to(2)", "<sil>", "i'm"
  int start_ms = 0;
  int end_ms = 0;
};

struct CaptionPiece {
  std::string text;
  std::optional<int> start_ms;
  std::optional<int> end_ms;
};

// The word without pronunciation variants, or none for silence and noise entries.
std::optional<std::string> spoken_word(const std::string& recognised);

enum class SentenceEnd { open, closed };

// Pieces for one utterance. `follows_text` puts a space before the first word; a closed
// sentence gets its final punctuation mark as a piece of its own.
std::vector<CaptionPiece> sentence_pieces(const std::vector<RecognizedWord>& words, bool follows_text, SentenceEnd end);

// Splits translated text into pieces at spaces, each carrying its leading space.
std::vector<std::string> translation_pieces(const std::string& text, bool follows_text);

}  // namespace ardeno::speech
