// Sentence ends inside an utterance.
#include "speech/sentence_split.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace ardeno::speech {

namespace {

// Shorter pauses are a breath or a stop consonant; a read full stop is 100-200 ms, a comma the
// same, which is why the language model has the last word.
constexpr int kSentencePauseMs = 100;
// About one chance in fifty that a sentence ends here rather than going on; measured on pauses
// the voice-activity detector lets through, ends come out above it and commas mostly below.
constexpr double kSentenceEndLogOdds = -4.0;
constexpr std::size_t kMinSentenceWords = 2;
// A frame this far below the utterance's loud frames (about 30 dB) is a pause.
constexpr double kQuietBelowLoud = 1.0 / 30.0;
constexpr int kFrameMs = 10;

// Words that join what follows to what came before; a sentence seldom starts with them.
constexpr std::array<std::string_view, 10> kContinuations = {"and",   "or",    "nor",  "than", "that",
                                                             "which", "whose", "whom", "of",   "to"};
// A sentence opening with one of these needs a main clause after its first pause.
constexpr std::array<std::string_view, 14> kSubordinators = {"if",       "when",   "after",    "before", "because",
                                                             "although", "though", "while",    "since",  "unless",
                                                             "once",     "until",  "whenever", "whether"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

struct Spoken {
  std::size_t index;  // into the utterance's words
  std::string word;
};

int pause_between(const RecognizedWord& left, const RecognizedWord& right, const std::vector<QuietStretch>& quiet) {
  int pause = std::max(0, right.start_ms - left.end_ms);
  // The pause may hide inside either word's stretch: look from the middle of one to the middle
  // of the other.
  const int from = (left.start_ms + left.end_ms) / 2;
  const int to = (right.start_ms + right.end_ms) / 2;
  for (const auto& stretch : quiet)
    pause = std::max(pause, std::min(to, stretch.end_ms) - std::max(from, stretch.start_ms));
  return pause;
}

}  // namespace

std::vector<std::vector<RecognizedWord>> split_sentences(const std::vector<RecognizedWord>& words,
                                                         const std::vector<QuietStretch>& quiet,
                                                         const SentenceEndOdds& odds) {
  std::vector<Spoken> spoken;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (auto word = spoken_word(words[i].text)) spoken.push_back(Spoken{i, *word});

  std::vector<std::size_t> cuts;   // index of the first word of each later sentence
  std::size_t sentence_start = 0;  // into `spoken`
  bool awaiting_main_clause = !spoken.empty() && one_of(kSubordinators, spoken[0].word);
  for (std::size_t i = 0; i + 1 < spoken.size(); ++i) {
    const auto& left = words[spoken[i].index];
    const auto& right = words[spoken[i + 1].index];
    if (pause_between(left, right, quiet) < kSentencePauseMs) continue;
    if (i + 1 - sentence_start < kMinSentenceWords || spoken.size() - (i + 1) < kMinSentenceWords) continue;
    const auto& next = spoken[i + 1].word;
    if (one_of(kContinuations, next)) continue;
    const std::string before = i > sentence_start ? spoken[i - 1].word : std::string();
    if (odds(before, spoken[i].word, next) < kSentenceEndLogOdds) continue;
    if (awaiting_main_clause) {
      awaiting_main_clause = false;
      continue;
    }
    cuts.push_back(spoken[i + 1].index);
    sentence_start = i + 1;
    awaiting_main_clause = one_of(kSubordinators, next);
  }

  std::vector<std::vector<RecognizedWord>> sentences;
  std::size_t from = 0;
  for (const auto cut : cuts) {
    sentences.emplace_back(words.begin() + static_cast<long>(from), words.begin() + static_cast<long>(cut));
    from = cut;
  }
  sentences.emplace_back(words.begin() + static_cast<long>(from), words.end());
  return sentences;
}

std::vector<QuietStretch> quiet_stretches(const std::vector<double>& frame_levels, int first_frame_ms) {
  std::vector<QuietStretch> stretches;
  if (frame_levels.empty()) return stretches;
  std::vector<double> sorted = frame_levels;
  const auto loud_at = sorted.begin() + static_cast<long>(sorted.size() * 9 / 10);
  std::nth_element(sorted.begin(), loud_at, sorted.end());
  const double quiet_below = *loud_at * kQuietBelowLoud;
  std::optional<std::size_t> run_start;
  for (std::size_t i = 0; i <= frame_levels.size(); ++i) {
    const bool quiet = i < frame_levels.size() && frame_levels[i] < quiet_below;
    if (quiet && !run_start) run_start = i;
    if (!quiet && run_start) {
      if (i - *run_start >= 2)
        stretches.push_back(QuietStretch{first_frame_ms + static_cast<int>(*run_start) * kFrameMs,
                                         first_frame_ms + static_cast<int>(i) * kFrameMs});
      run_start.reset();
    }
  }
  return stretches;
}

}  // namespace ardeno::speech
