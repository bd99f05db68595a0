// Capitals for names from Apertium's English analysis.
#include "speech/name_spelling.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ardeno::speech {
namespace {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

TEST(NameSpellingTest, CapitalsFromTheAnalysis) {
  struct Case {
    std::string words;
    std::string analysis;
    std::string expected;
  };
  const Case cases[] = {
      {"my name is anna and i live in berlin",
       "^My/my<det><pos><sp>$ ^Name/name<n><sg>$ ^Is/be<vbser><pri><p3><sg>$ ^Anna/Anna<np><ant><f><sg>$ "
       "^And/and<cnjcoo>$ ^I/prpers<prn><subj><p1><mf><sg>$ ^Live/live<vblex><pres>$ ^In/in<pr>$ "
       "^Berlin/Berlin<np><loc><sg>$",
       "my name is Anna and i live in Berlin"},
      // Days and months are nouns the dictionary writes with a capital.
      {"on monday in march", "^On/on<adv>$ ^Monday/Monday<n><sg>$ ^In/in<pr>$ ^March/March<n><sg>$",
       "on Monday in March"},
      // The tagger chose the common word: no capital.
      {"we will mark the bill",
       "^We/prpers<prn><subj><p1><mf><pl>$ ^Will/will<vaux><inf>$ ^Mark/mark<vblex><inf>$ "
       "^The/the<det><def><sp>$ ^Bill/bill<n><sg>$",
       "we will mark the bill"},
      // One unit for two words; a unit for part of a word.
      {"to new york with peter's sister",
       "^To/to<pr>$ ^New York/New York<np><loc><sg>$ ^With/with<pr>$ ^Peter/Peter<np><ant><m><sg>$ "
       "^'s/'s<gen>$ ^Sister/sister<n><sg>$",
       "to New York with Peter's sister"},
      // Unknown words keep their case whatever their spelling.
      {"ask zorblat", "^Ask/ask<vblex><inf>$ ^Zorblat/*Zorblat$", "ask zorblat"},
      // An answer that does not match the words (another sentence's) changes nothing.
      {"see anna", "^Hello/hello<ij>$ ^Berlin/Berlin<np><loc><sg>$", "see anna"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(joined(spelled_from_analysis(split(c.words), c.analysis)), c.expected) << c.words;
}

TEST(NameSpellingTest, AnalysisCommandFromAPairsModeFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("ardeno-names-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Case {
    std::string mode;
    std::string expected;
  };
  const Case cases[] = {
      {"lt-proc '/p/eng-spa.automorf.bin' | apertium-tagger -g $2 '/p/eng-spa.prob' | apertium-pretransfer | "
       "lt-proc -b '/p/eng-spa.autobil.bin'\n",
       "lt-proc -w -z '/p/eng-spa.automorf.bin' | apertium-tagger -g -p -z '/p/eng-spa.prob'"},
      // A constraint-grammar stage between them is left out; the tagger's own flags too.
      {"lt-proc -w '/p/eng-cat.automorf.bin' | cg-proc -w '/p/eng-cat.rlx.bin' | apertium-tagger -gx "
       "'/p/eng-cat.prob' | apertium-pretransfer",
       "lt-proc -w -z '/p/eng-cat.automorf.bin' | apertium-tagger -g -p -z '/p/eng-cat.prob'"},
      {"lt-proc '/p/x.automorf.bin' | lt-proc -b '/p/x.autobil.bin'", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const auto file = dir / "pair.mode";
    std::ofstream(file) << c.mode;
    EXPECT_EQ(english_analysis_command(file.string()), c.expected) << c.mode;
  }
  EXPECT_EQ(english_analysis_command((dir / "missing.mode").string()), "");
  std::filesystem::remove_all(dir);
}

// Debian's English-Spanish pair, as the engine runs it.
TEST(NameSpellingTest, InstalledAnalyserSpellsNames) {
  const auto command = english_analysis_command("/usr/share/apertium/modes/eng-spa.mode");
  ASSERT_FALSE(command.empty());
  ApertiumNameSpelling names(command);
  names.prepare();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!names.ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(names.ready());
  struct Case {
    std::string words;
    std::string expected;
  };
  const Case cases[] = {
      {"hello my name is anna and i live in berlin", "hello my name is Anna and i live in Berlin"},
      {"on monday in march we met john in paris", "on Monday in March we met John in Paris"},
      {"i may go to china in may", "i may go to China in May"},
      {"tomorrow we will visit the old castle near the river", "tomorrow we will visit the old castle near the river"},
  };
  for (const auto& c : cases) EXPECT_EQ(joined(names.spell(split(c.words))), c.expected);
}

// A pipeline that answered once and then hangs costs one sentence its capitals, not the stream.
TEST(NameSpellingTest, AnAnalyserThatHangsLeavesWordsAsTheyAre) {
  ApertiumNameSpelling names(
      R"(bash -c 'while IFS= read -r -d "" line; do printf "%s\0" "^Hello/hello<ij>$"; sleep 30; done')",
      std::chrono::milliseconds(100), std::chrono::seconds(5));
  names.prepare();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!names.ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(names.ready());
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(names.spell({"see", "anna"}), (std::vector<std::string>{"see", "anna"}));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
}

// An engine that nobody captions with must not hold the analyser's dictionaries; the first
// sentence asked for before any stream prepared it starts it, and keeps its case meanwhile.
TEST(NameSpellingTest, TheAnalyserStartsOnlyWhenPreparedOrAsked) {
  const auto dir = std::filesystem::temp_directory_path() / ("ardeno-names-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto marker = dir / "started";
  const std::string command = "touch '" + marker.string() +
                              R"('; bash -c 'while IFS= read -r -d "" line; do printf "%s\0" "^Anna/Anna<np>$"; done')";
  const auto wait_ready = [](ApertiumNameSpelling& names) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!names.ready() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return names.ready();
  };
  {
    ApertiumNameSpelling names(command);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(std::filesystem::exists(marker));
    names.prepare();
    ASSERT_TRUE(wait_ready(names));
    EXPECT_TRUE(std::filesystem::exists(marker));
  }
  std::filesystem::remove(marker);
  {
    ApertiumNameSpelling names(command);
    EXPECT_EQ(names.spell({"anna"}), std::vector<std::string>{"anna"});
    ASSERT_TRUE(wait_ready(names));
    EXPECT_EQ(names.spell({"anna"}), std::vector<std::string>{"Anna"});
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ardeno::speech
