// Caption sentences from recognised words: capitals, punctuation, joining spaces.
#include "speech/sentence_form.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

// Each piece carries its own joining space, so plain concatenation rebuilds the caption text.
std::string text_of(const std::vector<CaptionPiece>& pieces) {
  std::string text;
  for (const auto& p : pieces) text += p.text;
  return text;
}

TEST(SentenceFormTest, WordsBecomeACaptionSentence) {
  struct Case {
    std::vector<std::string> words;
    bool follows;
    SentenceEnd end;
    std::string expected;
  };
  // Markers such as <s>, <sil>, </s> and [NOISE] vanish, and a "(2)" suffix is dropped. The first
  // word takes a capital and "i" becomes "I". follows puts a space in front, a question ends with
  // "?", an open end gets no mark, and markers alone give an empty string.
  const Case cases[] = {
      {{"<s>", "the", "weather(2)", "<sil>", "is", "sunny", "</s>"},
       false,
       SentenceEnd::closed,
       "The weather is sunny."},
      {{"i", "think", "i'm", "late"}, true, SentenceEnd::closed, " I think I'm late."},
      {{"what", "time", "is", "it"}, false, SentenceEnd::closed, "What time is it?"},
      {{"do", "you", "like", "it"}, false, SentenceEnd::closed, "Do you like it?"},
      {{"good", "[NOISE]", "morning"}, false, SentenceEnd::open, "Good morning"},
      {{"<s>", "<sil>", "</s>"}, false, SentenceEnd::closed, ""},
  };
  for (const auto& c : cases) {
    std::vector<RecognizedWord> words;
    for (const auto& w : c.words) words.push_back({w, 0, 0});
    EXPECT_EQ(text_of(sentence_pieces(words, c.follows, c.end)), c.expected) << c.expected;
  }
}

TEST(SentenceFormTest, PunctuationIsItsOwnPieceTimedAtTheLastWord) {
  // The full stop is a piece of its own, starting and ending at 800, the end of "there".
  const auto pieces = sentence_pieces({{"hello", 100, 400}, {"there", 410, 800}}, false, SentenceEnd::closed);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].text, " there");
  EXPECT_EQ(pieces[1].start_ms, 410);
  EXPECT_EQ(pieces[2].text, ".");
  EXPECT_EQ(pieces[2].start_ms, 800);
  EXPECT_EQ(pieces[2].end_ms, 800);
}

TEST(SentenceFormTest, TranslationsSplitAtSpacesKeepingTheJoiningSpace) {
  // A double space still gives one piece per word. With follows set, the first piece gets the
  // joining space, and a string of spaces gives no pieces.
  EXPECT_EQ(translation_pieces("El tiempo  es soleado.", false),
            (std::vector<std::string>{"El", " tiempo", " es", " soleado."}));
  EXPECT_EQ(translation_pieces("Hola.", true), (std::vector<std::string>{" Hola."}));
  EXPECT_TRUE(translation_pieces("  ", true).empty());
}

}  // namespace
}  // namespace ardeno::speech
