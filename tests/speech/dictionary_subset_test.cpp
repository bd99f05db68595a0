// Dictionary entries kept for the language model's words.
#include "speech/dictionary_subset.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace ardeno::speech {
namespace {

// A line is kept, in its original order, when the word before any trailing bracketed number is
// known. Each kept line ends in a single newline.
TEST(DictionarySubsetTest, KeepsEveryPronunciationOfKnownWordsOnly) {
  const std::set<std::string> known = {"read", "the", "o'clock", "(paren)", "f(x)"};
  // The lambda feeds the text through a stream and answers membership from the known set.
  const auto subset = [&](const std::string& text) {
    std::istringstream in(text);
    return dictionary_subset(in, [&](const std::string& word) { return known.contains(word); });
  };
  struct Case {
    const char* name;
    std::string dictionary;
    std::string kept;
  };
  // Only a bracketed number at the end of the head is stripped. So (paren)(2) looks up (paren),
  // while f() has no number, is looked up whole and is dropped. A lone word, an empty line and a
  // line starting with a blank are all dropped. CRLF becomes LF, and a last line without one gains
  // a newline.
  const Case cases[] = {
      {"order kept, unknown words dropped", "read R IY D\nreadable R IY D AH B AH L\nthe DH AH\n",
       "read R IY D\nthe DH AH\n"},
      {"another pronunciation goes with its word", "read R IY D\nread(2) R EH D\nreads R IY D Z\nthe(3) DH IY\n",
       "read R IY D\nread(2) R EH D\nthe(3) DH IY\n"},
      // Only a trailing number in brackets marks a pronunciation; a word may hold brackets.
      {"brackets that are part of the word", "(paren) P ER EH N\n(paren)(2) P AH R EH N\n",
       "(paren) P ER EH N\n(paren)(2) P AH R EH N\n"},
      {"brackets without a number", "f(x) EH F EH K S\nf() EH F\n", "f(x) EH F EH K S\n"},
      {"apostrophes and tabs", "o'clock\tAH K L AA K\n", "o'clock\tAH K L AA K\n"},
      {"Windows line ends and a missing last one", "the DH AH\r\nread R IY D", "the DH AH\nread R IY D\n"},
      {"lines without phones or without a word", "the\n\n DH AH\nread R IY D\n", "read R IY D\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(subset(c.dictionary), c.kept) << c.name;
}

}  // namespace
}  // namespace ardeno::speech
