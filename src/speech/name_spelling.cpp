// Name capitals from Apertium's English analysis.
#include "speech/name_spelling.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "speech/apertium_pipeline.h"

namespace ardeno::speech {

namespace {

std::string title_cased(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
  return word;
}

struct Unit {
  std::string surface;
  std::string analysis;  // lemma and tags, "*" first when unknown
};

// The lexical units "^surface/analysis$" of a stream, escapes removed from the surface.
std::vector<Unit> units_of(const std::string& stream) {
  std::vector<Unit> units;
  std::optional<Unit> open;
  bool in_analysis = false;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const char c = stream[i];
    if (c == '\\' && i + 1 < stream.size()) {
      if (open) (in_analysis ? open->analysis : open->surface) += stream[++i];
      continue;
    }
    if (!open) {
      if (c == '^') {
        open.emplace();
        in_analysis = false;
      }
      continue;
    }
    if (c == '$') {
      units.push_back(std::move(*open));
      open.reset();
    } else if (c == '/' && !in_analysis) {
      in_analysis = true;
    } else {
      (in_analysis ? open->analysis : open->surface) += c;
    }
  }
  return units;
}

bool names_something(const std::string& analysis) {
  if (analysis.empty() || analysis[0] == '*') return false;
  return analysis.find("<np>") != std::string::npos || std::isupper(static_cast<unsigned char>(analysis[0]));
}

// The first single-quoted path in a mode file's stage that ends with `ending`.
std::string quoted_path_ending(const std::string& stage, const std::string& ending) {
  for (std::size_t open = stage.find('\''); open != std::string::npos; open = stage.find('\'', open + 1)) {
    const auto close = stage.find('\'', open + 1);
    if (close == std::string::npos) break;
    const std::string path = stage.substr(open + 1, close - open - 1);
    if (path.ends_with(ending)) return path;
    open = close;
  }
  return {};
}

}  // namespace

std::string analysis_input(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + title_cased(word);
  return text + ".";
}

std::vector<std::string> spelled_from_analysis(const std::vector<std::string>& words, const std::string& analysis) {
  std::vector<std::string> spelled = words;
  const std::string text = analysis_input(words);
  // Where each word starts in that text.
  std::vector<std::size_t> starts;
  std::size_t start = 0;
  for (const auto& word : words) {
    starts.push_back(start);
    start += word.size() + 1;
  }
  std::size_t at = 0;
  for (const auto& unit : units_of(analysis)) {
    if (unit.surface.empty()) continue;
    const auto found = text.find(unit.surface, at);
    // A unit that is not in the text in order means the answer belongs to other words.
    if (found == std::string::npos) return words;
    at = found + unit.surface.size();
    if (!names_something(unit.analysis)) continue;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const auto end = starts[i] + words[i].size();
      if (starts[i] < at && end > found) spelled[i] = title_cased(words[i]);
    }
  }
  return spelled;
}

std::string english_analysis_command(const std::string& mode_file) {
  std::ifstream in(mode_file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string pipeline = text.str();
  const auto first_bar = pipeline.find('|');
  if (first_bar == std::string::npos) return {};
  const std::string analyser = quoted_path_ending(pipeline.substr(0, first_bar), ".automorf.bin");
  // The pair's statistical tagger; a constraint-grammar stage before it only narrows readings.
  std::string tagger_model;
  std::stringstream stages(pipeline);
  for (std::string stage; std::getline(stages, stage, '|');) {
    if (stage.find("apertium-tagger") == std::string::npos) continue;
    tagger_model = quoted_path_ending(stage, ".prob");
    break;
  }
  if (analyser.empty() || tagger_model.empty() || analyser.find('\'') != std::string::npos) return {};
  // -w: lemmas in the dictionary's case, so that "Monday" shows it is written with a capital;
  // -p: surface forms, to find each word again.
  return "lt-proc -w -z '" + analyser + "' | apertium-tagger -g -p -z '" + tagger_model + "'";
}

ApertiumNameSpelling::ApertiumNameSpelling(std::string command, std::chrono::milliseconds limit,
                                           std::chrono::milliseconds start_limit)
    : command_(std::move(command)), limit_(limit), start_limit_(start_limit) {}

ApertiumNameSpelling::~ApertiumNameSpelling() {
  abandon_ = true;
  if (starter_.joinable()) starter_.join();
}

void ApertiumNameSpelling::start() {
  if (command_.empty() || starts_ >= 2) return;
  ++starts_;
  if (starter_.joinable()) starter_.join();
  starter_ = std::thread([this] {
    auto started = ApertiumPipeline::start_command(command_);
    if (!started) return;
    auto pipeline = std::make_unique<ApertiumPipeline>(std::move(started).value());
    // Its first answer says the dictionaries have loaded.
    if (!pipeline->translate("Hello", start_limit_, &abandon_)) return;
    std::lock_guard lock(mutex_);
    pipeline_ = std::move(pipeline);
    ready_ = true;
  });
}

void ApertiumNameSpelling::prepare() {
  std::lock_guard lock(mutex_);
  if (starts_ == 0) start();
}

std::vector<std::string> ApertiumNameSpelling::spell(const std::vector<std::string>& words) {
  if (!ready_ || words.empty()) {
    if (!words.empty()) prepare();
    return words;
  }
  std::lock_guard lock(mutex_);
  if (!pipeline_) return words;
  auto analysis = pipeline_->translate(analysis_input(words), limit_, &abandon_);
  if (!analysis) {
    // Its answer may still come and would be taken for the next sentence's: start afresh.
    pipeline_.reset();
    ready_ = false;
    start();
    return words;
  }
  return spelled_from_analysis(words, analysis.value());
}

}  // namespace ardeno::speech
