#pragma once
// English-to-X translation with one long-lived Apertium pipeline per target, each on its own
// worker thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "speech/translator.h"

namespace ardeno::speech {

// Runs a task on the server's loop (thread-safe).
using LoopPoster = std::function<void(std::function<void()>)>;

struct TranslationPair {
  std::string target;     // base language code
  std::string mode_file;  // the pair's Apertium mode
};

// The pairs this computer has installed, of English into Spanish, Catalan and Galician.
std::vector<TranslationPair> installed_pairs(const std::string& modes_dir);

class ApertiumTranslator final : public Translator {
 public:
  ApertiumTranslator(std::vector<TranslationPair> pairs, LoopPoster post);
  // Joins every worker; pending sentences are dropped.
  ~ApertiumTranslator() override;

  std::vector<std::string> targets() const override;
  void prepare(const std::string& target) override;
  void translate(const std::string& target, std::string sentence, Done done) override;

 private:
  struct Worker;
  Worker& worker_for(const std::string& target);

  std::vector<TranslationPair> pairs_;
  LoopPoster post_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Worker>> workers_;
};

}  // namespace ardeno::speech
