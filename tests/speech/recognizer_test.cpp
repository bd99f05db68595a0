// PocketSphinx streaming on speech flite makes now, from a small table of sentences.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <chrono>
#include <thread>

#include "speech/pocketsphinx_recognizer.h"

namespace ardeno::speech {
namespace {

// Synthesises the text with flite's slt voice into a WAV, converts it with sox to 16 kHz mono
// signed 16-bit raw samples, and reads those back. The text goes inside single quotes on the shell
// line, so it must contain none.
std::vector<int16_t> flite_speech(const std::string& text) {
  const auto dir = std::filesystem::temp_directory_path() / ("ardeno-recognizer-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto wav = dir / "s.wav", raw = dir / "s.raw";
  const std::string command = "flite -voice slt -t '" + text + "' -o '" + wav.string() + "' && sox '" + wav.string() +
                              "' -r 16000 -c 1 -b 16 -e signed-integer -t raw '" + raw.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  // Two bytes per sample; an odd last byte would be dropped.
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Keeps the spoken words of a result. Entries for which spoken_word gives nothing are left out,
// and the rest are kept in the form spoken_word returns.
std::vector<std::string> spoken(const std::vector<RecognizedWord>& words) {
  std::vector<std::string> out;
  for (const auto& w : words)
    if (auto word = spoken_word(w.text)) out.push_back(*word);
  return out;
}

TEST(PocketSphinxRecognizerTest, StreamsEnglishSentencesWithPartialsBeforeTimedFinals) {
  const std::vector<std::string> sentences = {"please open the door for me", "my brother likes to play football"};
  // 8000 zero samples: half a second of silence at 16 kHz before the first sentence.
  std::vector<int16_t> audio(16000 / 2, 0);
  std::vector<std::pair<int, int>> spoken_ms;
  for (const auto& sentence : sentences) {
    const auto speech = flite_speech(sentence);
    // At 16 samples per millisecond, a sample count divided by 16 gives a time in ms. The first
    // sentence starts at 8000 / 16 = 500 ms.
    const int start = static_cast<int>(audio.size() / 16);
    audio.insert(audio.end(), speech.begin(), speech.end());
    spoken_ms.emplace_back(start, static_cast<int>(audio.size() / 16));
    // A second of silence follows each sentence, and each sentence is expected to come out as its
    // own final.
    audio.insert(audio.end(), 16000, 0);
  }
  auto made = make_pocketsphinx_recognizer(default_english_model());
  ASSERT_TRUE(made.ok()) << made.error().text;
  auto& recognizer = *made.value();
  std::vector<RecognitionUpdate> updates;
  // The audio goes in blocks of 320 samples, 20 ms each; the min keeps the last block inside the
  // audio.
  for (std::size_t at = 0; at < audio.size(); at += 320) {
    auto got =
        recognizer.feed(std::span<const int16_t>(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at)));
    for (auto& u : got) updates.push_back(std::move(u));
  }
  // finish runs after the last block, so a final still pending is collected too.
  for (auto& u : recognizer.finish()) updates.push_back(std::move(u));

  std::vector<const RecognitionUpdate*> finals;
  for (const auto& u : updates)
    if (u.kind == RecognitionUpdate::Kind::final) finals.push_back(&u);
  ASSERT_EQ(finals.size(), sentences.size());
  // A provisional guess comes before the first sentence is final.
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.front().kind, RecognitionUpdate::Kind::partial);

  for (std::size_t i = 0; i < sentences.size(); ++i) {
    std::vector<std::string> said;
    std::istringstream words(sentences[i]);
    for (std::string w; words >> w;) said.push_back(w);
    EXPECT_EQ(spoken(finals[i]->words), said) << sentences[i];
    // Words must run in order: none ends before it starts, and each starts no more than 10 ms
    // before the previous one ended.
    int previous_end = 0;
    for (const auto& w : finals[i]->words) {
      EXPECT_LE(w.start_ms, w.end_ms);
      EXPECT_GE(w.start_ms, previous_end - 10);
      previous_end = w.end_ms;
    }
    // The words lie inside the stretch of audio that held the sentence (give or take 300 ms).
    std::vector<RecognizedWord> real;
    for (const auto& w : finals[i]->words)
      if (spoken_word(w.text)) real.push_back(w);
    // Only entries spoken_word keeps are held to the sentence's stretch; dropped entries at either
    // edge of a final may lie outside it.
    EXPECT_GE(real.front().start_ms, spoken_ms[i].first - 300) << sentences[i];
    EXPECT_LE(real.back().end_ms, spoken_ms[i].second + 300) << sentences[i];
  }
}

// The audio is the clock here: 20 ms blocks are fed and counted, as the socket feeds them.
TEST(PocketSphinxRecognizerTest, GuessesEveryFifthOfASecondWhileSpeakingAndEndsSoonAfter) {
  // 320 samples at 16 kHz are 20 ms, so a block number times kBlockMs is the time at which that
  // block was fed.
  constexpr std::size_t kBlock = 320;
  constexpr int kBlockMs = 20;
  for (const std::string sentence :
       {"the students are waiting for the exam results", "she has lived in this city for ten years"}) {
    // A new recogniser for each sentence, so each sentence's guesses and its final are counted
    // from a fresh start.
    auto made = make_pocketsphinx_recognizer(default_english_model());
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& recognizer = *made.value();
    std::vector<int16_t> audio(16000 / 2, 0);
    const auto speech = flite_speech(sentence);
    audio.insert(audio.end(), speech.begin(), speech.end());
    // Walks back over samples quieter than 300 to the last loud one, which marks the end of speech
    // without flite's trailing silence.
    std::size_t spoken_end = audio.size();
    while (spoken_end > 0 && std::abs(audio[spoken_end - 1]) < 300) --spoken_end;
    // Two seconds of silence follow, far longer than the final is allowed to take.
    audio.insert(audio.end(), 16000 * 2, 0);

    std::vector<int> partial_blocks;
    std::optional<int> final_block;
    for (std::size_t at = 0; at < audio.size(); at += kBlock) {
      const int block = static_cast<int>(at / kBlock);
      for (const auto& u : recognizer.feed(std::span<const int16_t>(audio).subspan(at, kBlock))) {
        // Only guesses made before the first final count, and the final's block is the first block
        // that returned a final.
        if (u.kind == RecognitionUpdate::Kind::partial && !final_block) partial_blocks.push_back(block);
        if (u.kind == RecognitionUpdate::Kind::final && !final_block) final_block = block;
      }
    }
    ASSERT_TRUE(final_block) << sentence;
    ASSERT_GE(partial_blocks.size(), 3u) << sentence;
    for (std::size_t i = 1; i < partial_blocks.size(); ++i)
      EXPECT_LE((partial_blocks[i] - partial_blocks[i - 1]) * kBlockMs, 250) << sentence << " guess " << i;
    // The final may come at most 500 ms after the last guess.
    EXPECT_LE((*final_block - partial_blocks.back()) * kBlockMs, 500) << sentence;
    // The final comes once a short pause has passed, not after the whole second of silence.
    const int spoken_end_block = static_cast<int>(spoken_end / kBlock);
    EXPECT_LE((*final_block - spoken_end_block) * kBlockMs, 400) << sentence;
  }
}

TEST(PocketSphinxRecognizerTest, AShortPauseKeepsTheUtteranceALongerOneEndsIt) {
  struct Case {
    int pause_ms;
    std::size_t utterances;
  };
  // Both phrases are synthesised once and reused for each pause length.
  const auto first = flite_speech("my brother likes");
  const auto second = flite_speech("to play football");
  // A 150 ms pause must keep one utterance, giving one final; a 600 ms pause must split it into
  // two finals.
  for (const auto& c : {Case{150, 1}, Case{600, 2}}) {
    auto made = make_pocketsphinx_recognizer(default_english_model());
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& recognizer = *made.value();
    std::vector<int16_t> audio(16000 / 2, 0);
    // flite pads each phrase with its own silence: trim it, so the pause is the one asked for.
    auto append_trimmed = [&](const std::vector<int16_t>& speech) {
      std::size_t from = 0, to = speech.size();
      while (from < to && std::abs(speech[from]) < 300) ++from;
      while (to > from && std::abs(speech[to - 1]) < 300) --to;
      audio.insert(audio.end(), speech.begin() + static_cast<long>(from), speech.begin() + static_cast<long>(to));
    };
    append_trimmed(first);
    // pause_ms * 16 samples of silence: 150 ms is 2400 samples and 600 ms is 9600.
    audio.insert(audio.end(), static_cast<std::size_t>(c.pause_ms * 16), 0);
    append_trimmed(second);
    audio.insert(audio.end(), 16000, 0);
    std::vector<std::string> heard;
    std::size_t finals = 0;
    for (std::size_t at = 0; at < audio.size(); at += 320)
      for (const auto& u :
           recognizer.feed(std::span<const int16_t>(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at))))
        if (u.kind == RecognitionUpdate::Kind::final) {
          ++finals;
          for (auto& w : spoken(u.words)) heard.push_back(w);
        }
    EXPECT_EQ(finals, c.utterances) << c.pause_ms << " ms";
    // The same six words in the same order either way; only the number of finals differs.
    EXPECT_EQ(heard, (std::vector<std::string>{"my", "brother", "likes", "to", "play", "football"})) << c.pause_ms;
  }
}

// Sentences read one after the other with the short pause of a full stop stay one utterance for
// the voice-activity detector; each must still come out as a final of its own, and a comma's
// pause must not end one.
TEST(PocketSphinxRecognizerTest, EachSentenceOfAnUtteranceIsAFinalWithItsNamesCapitalised) {
  struct Case {
    std::string text;
    std::vector<std::string> first_words;  // of each final
  };
  const Case cases[] = {
      {"Hello, my name is Anna and I live in Berlin. Tomorrow we will visit the old castle near the river.",
       {"hello", "tomorrow"}},
      {"The weather is nice today. We should go for a walk in the park.", {"the", "we"}},
      {"She opened the letter and read it twice. Then she called her brother.", {"she", "then"}},
      {"If you need help with the project, you can call me at any time during the week.", {"if"}},
      {"After the concert, the musicians went to a small restaurant near the station.", {"after"}},
  };
  // Name spelling runs the English analysis command built from the installed eng-spa mode file.
  // prepare starts it, and the loop below waits up to 30 s, in 20 ms steps, for it to report
  // ready.
  auto names =
      std::make_shared<ApertiumNameSpelling>(english_analysis_command("/usr/share/apertium/modes/eng-spa.mode"));
  names->prepare();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!names->ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(names->ready());
  for (const auto& c : cases) {
    // Each case gets its own recogniser, all of them sharing the one name speller.
    auto made = make_pocketsphinx_recognizer(default_english_model(), names);
    ASSERT_TRUE(made.ok()) << made.error().text;
    auto& recognizer = *made.value();
    std::vector<int16_t> audio(16000 / 2, 0);
    const auto speech = flite_speech(c.text);
    audio.insert(audio.end(), speech.begin(), speech.end());
    audio.insert(audio.end(), 16000, 0);
    std::vector<std::vector<std::string>> finals;
    for (std::size_t at = 0; at < audio.size(); at += 320)
      for (const auto& u :
           recognizer.feed(std::span<const int16_t>(audio).subspan(at, std::min<std::size_t>(320, audio.size() - at))))
        if (u.kind == RecognitionUpdate::Kind::final) finals.push_back(spoken(u.words));
    for (const auto& u : recognizer.finish())
      if (u.kind == RecognitionUpdate::Kind::final) finals.push_back(spoken(u.words));

    // All finals are joined into one line, each starting with " |", so failure messages show how
    // the text was split.
    std::string heard;
    for (const auto& final : finals) {
      heard += " |";
      for (const auto& word : final) heard += " " + word;
    }
    ASSERT_EQ(finals.size(), c.first_words.size()) << c.text << "\nheard:" << heard;
    for (std::size_t i = 0; i < finals.size(); ++i) {
      ASSERT_FALSE(finals[i].empty());
      std::string first = finals[i].front();
      // The first word is lowered before the comparison, so that check does not depend on its
      // case.
      for (auto& letter : first) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
      EXPECT_EQ(first, c.first_words[i]) << heard;
    }
    // Names come capitalised when the recogniser heard them; no other word does.
    for (const auto& final : finals)
      for (const auto& word : final) {
        if (word == "anna" || word == "berlin") ADD_FAILURE() << word << " in lower case:" << heard;
        if (std::isupper(static_cast<unsigned char>(word[0])) && word != "Anna" && word != "Berlin" && word != "I")
          ADD_FAILURE() << word << " capitalised:" << heard;
      }
  }
}

}  // namespace
}  // namespace ardeno::speech
