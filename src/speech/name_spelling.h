#pragma once
// Capitals for names. The recogniser spells every word in lower case; English writes people,
// places, days and months with a capital, and a translator treats a capitalised name as a
// name ("Berlin" becomes "Berlín", "berlin" a carriage).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ardeno::speech {

class ApertiumPipeline;

class NameSpelling {
 public:
  virtual ~NameSpelling() = default;
  // The words of one sentence, each as English spells it; the same words when unsure.
  virtual std::vector<std::string> spell(const std::vector<std::string>& words) = 0;
  // A stream is starting and will ask soon: whatever takes time to load starts loading now.
  virtual void prepare() {}
};

// The text analysed for the words: title-cased, so that the analyser, which matches a capital
// only where one is written, also offers the names' readings; with a full stop, without which
// the tagger takes a last "May" for the verb.
std::string analysis_input(const std::vector<std::string>& words);

// `analysis` is the tagged analysis (lexical units "^surface/lemma<tags>$" with the
// dictionary's case) of analysis_input(words); a word gets its capital when its unit is a proper
// noun or a lemma the dictionary spells with a capital.
std::vector<std::string> spelled_from_analysis(const std::vector<std::string>& words, const std::string& analysis);

// The analyser and tagger stages of an English Apertium pair's mode file, changed to print
// surface forms and dictionary case and to answer at each null; empty when the file has no
// such stages.
std::string english_analysis_command(const std::string& mode_file);

// Runs `command` (from english_analysis_command) as one long-lived pipeline, started when first
// prepared or asked (an engine nobody captions with does not hold the analyser's dictionaries).
// It loads in the background; until it has answered once, and after it failed to answer within
// `limit`, words keep their case (a failed pipeline is started once more).
class ApertiumNameSpelling final : public NameSpelling {
 public:
  explicit ApertiumNameSpelling(std::string command, std::chrono::milliseconds limit = std::chrono::milliseconds(200),
                                std::chrono::milliseconds start_limit = std::chrono::seconds(30));
  ~ApertiumNameSpelling() override;
  std::vector<std::string> spell(const std::vector<std::string>& words) override;
  void prepare() override;
  // Whether the pipeline has loaded and answers.
  bool ready() const { return ready_; }

 private:
  // Called with `mutex_` held.
  void start();

  std::string command_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds start_limit_;
  std::mutex mutex_;
  std::unique_ptr<ApertiumPipeline> pipeline_;  // set once it has answered
  std::atomic<bool> ready_ = false;
  std::atomic<bool> abandon_ = false;
  int starts_ = 0;
  std::thread starter_;
};

}  // namespace ardeno::speech
