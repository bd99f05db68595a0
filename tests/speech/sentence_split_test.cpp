// Sentence ends inside one utterance: pauses, the language model's odds and the words around.
#include "speech/sentence_split.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace ardeno::speech {
namespace {

// "word@start-end" entries; a word without times follows the previous one with no gap.
std::vector<RecognizedWord> timed(const std::string& spec) {
  // An untimed word lasts 300 ms from where the previous word ended, so "i live" gives i at 0-300
  // and live at 300-600.
  std::vector<RecognizedWord> words;
  std::istringstream in(spec);
  int at = 0;
  for (std::string entry; in >> entry;) {
    RecognizedWord word{entry, at, at + 300};
    if (const auto sign = entry.find('@'); sign != std::string::npos) {
      word.text = entry.substr(0, sign);
      const auto dash = entry.find('-', sign);
      // dash - sign - 1 is the length of the number between '@' and '-'. For "berlin@650-1000"
      // that length is 3, giving 650.
      word.start_ms = std::stoi(entry.substr(sign + 1, dash - sign - 1));
      word.end_ms = std::stoi(entry.substr(dash + 1));
    }
    at = word.end_ms;
    words.push_back(word);
  }
  return words;
}

std::vector<std::string> texts(const std::vector<std::vector<RecognizedWord>>& sentences) {
  std::vector<std::string> out;
  for (const auto& sentence : sentences) {
    std::string text;
    // Words are joined with single spaces, so each sentence reads as its entries did in the spec.
    for (const auto& word : sentence) text += (text.empty() ? "" : " ") + word.text;
    out.push_back(text);
  }
  return out;
}

// A language model that knows a few likely ends ("last|next"); everything else goes on.
SentenceEndOdds model(std::map<std::string, double> ends) {
  // The first argument is ignored. An unknown pair scores -12, below every score the cases list.
  return [ends = std::move(ends)](const std::string&, const std::string& last, const std::string& next) {
    const auto found = ends.find(last + "|" + next);
    return found == ends.end() ? -12.0 : found->second;
  };
}

TEST(SentenceSplitTest, EndsASentenceWherePauseAndLanguageModelAgree) {
  struct Case {
    const char* name;
    std::string words;
    std::vector<QuietStretch> quiet;
    std::map<std::string, double> ends;
    std::vector<std::string> expected;
  };
  // "berlin|tomorrow" at -3.6 splits after a 150 ms gap (1000 to 1150), but at -1.0 with touching
  // words it splits nothing. The 200 ms gap between live and in splits nothing, since that pair
  // scores -12. A quiet stretch from the audio can stand in for a gap the recogniser folded into
  // berlin, while 60 ms (740 to 800) is too short.
  const Case cases[] = {
      {"pause and likely end",
       "i@0-200 live@200-500 in@500-650 berlin@650-1000 tomorrow@1150-1600 we@1600-1800 go@1800-2000",
       {},
       {{"berlin|tomorrow", -3.6}},
       {"i live in berlin", "tomorrow we go"}},
      // The recogniser gave the pause to "berlin"; the audio says it was quiet.
      {"pause inside the word before",
       "i@0-200 live@200-500 in@500-650 berlin@650-1150 tomorrow@1150-1600 we@1600-1800 go@1800-2000",
       {{1010, 1150}},
       {{"berlin|tomorrow", -3.6}},
       {"i live in berlin", "tomorrow we go"}},
      {"likely end without a pause",
       "i live in berlin tomorrow we go",
       {},
       {{"berlin|tomorrow", -1.0}},
       {"i live in berlin tomorrow we go"}},
      {"pause where no sentence ends",
       "i@0-200 live@200-500 in@700-850 berlin@850-1200 today@1200-1500",
       {},
       {{"berlin|today", -2.0}},
       {"i live in berlin today"}},
      {"a quiet stretch too short for a pause",
       "it@0-200 is@200-400 late@400-800 we@800-1000 go@1000-1300",
       {{740, 800}},
       {{"late|we", -1.0}},
       {"it is late we go"}},
      {"one word would be a sentence",
       "hello@0-500 <sil>@500-700 my@700-900 name@900-1200 is@1200-1350 anna@1350-1700",
       {},
       {{"hello|my", -2.8}},
       {"hello <sil> my name is anna"}},
      {"the next word continues",
       "by@0-200 the@200-300 sea@300-700 and@900-1100 my@1100-1300 father@1300-1700",
       {},
       {{"sea|and", -2.8}},
       {"by the sea and my father"}},
      {"the first pause closes a subordinate clause",
       "if@0-200 you@200-400 need@400-600 help@600-900 call@1100-1400 me@1400-1600 today@1800-2100 "
       "we@2250-2400 wait@2400-2700",
       {},
       {{"help|call", -0.2}, {"today|we", -1.0}},
       {"if you need help call me today", "we wait"}},
      {"three sentences",
       "it@0-200 rains@200-600 we@800-1000 stay@1000-1300 home@1300-1700 so@1900-2100 do@2100-2300 "
       "they@2300-2600",
       {},
       {{"rains|we", -2.0}, {"home|so", -1.0}},
       {"it rains", "we stay home", "so do they"}},
      {"silence and fillers stay with the sentence before",
       "it@0-200 rains@200-600 <sil>@600-800 [NOISE]@800-850 we@850-1000 stay@1000-1300",
       {},
       {{"rains|we", -2.0}},
       {"it rains <sil> [NOISE]", "we stay"}},
      {"nothing said", "<s>@0-100 <sil>@100-600 </s>@600-610", {}, {}, {"<s> <sil> </s>"}},
  };
  // Per the cases, no split is made where the first part would be one word, before "and", or at
  // the first pause of an "if" clause. Markers stay with the sentence before them, and an
  // utterance of markers alone stays whole.
  for (const auto& c : cases)
    EXPECT_EQ(texts(split_sentences(timed(c.words), c.quiet, model(c.ends))), c.expected) << c.name;
}

TEST(SentenceSplitTest, QuietStretchesAreFarBelowTheLoudFrames) {
  // The expected times put frame i at 3000 + 10·i ms, so the quiet frames 5 to 8 give the stretch
  // 3050 to 3090.
  std::vector<double> levels(20, 5000.0);
  for (int i = 5; i < 9; ++i) levels[static_cast<std::size_t>(i)] = 40.0;      // 40 ms of quiet
  levels[14] = 40.0;                                                           // a single quiet frame is no pause
  for (int i = 16; i < 18; ++i) levels[static_cast<std::size_t>(i)] = 1000.0;  // softer, not quiet
  const auto quiet = quiet_stretches(levels, 3000);
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0].start_ms, 3050);
  EXPECT_EQ(quiet[0].end_ms, 3090);
  // In the next call, frames 9 and 10 are quiet and end the list. With a start of 0, the stretch
  // ends at 110 ms, the end of frame 10.
  EXPECT_TRUE(quiet_stretches({}, 0).empty());
  // Quiet up to the last frame still counts.
  EXPECT_EQ(quiet_stretches({5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000, 10, 10}, 0).back().end_ms, 110);
}

}  // namespace
}  // namespace ardeno::speech
