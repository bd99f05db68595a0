#pragma once
// English-to-X translation with one long-lived Apertium pipeline per target, each on its own
// worker thread.

#include <chrono>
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

// A sentence takes Apertium milliseconds; seconds mean it hangs.
inline constexpr std::chrono::milliseconds kTranslationLimit{5000};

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
  // A sentence not translated within `limit` comes back untranslated; its pipeline is ended
  // (killed when it does not end) and started afresh.
  ApertiumTranslator(std::vector<TranslationPair> pairs, LoopPoster post,
                     std::chrono::milliseconds limit = kTranslationLimit);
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
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Worker>> workers_;
};

}  // namespace ardeno::speech
