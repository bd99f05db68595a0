#pragma once
// English-to-X translation with one long-lived Apertium pipeline per mode, each on its own
// worker thread. A target reached through a chain passes each sentence through two pipelines;
// routes that share a mode (a chain's first stage and the direct pair) share its pipeline.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "speech/offline_routes.h"
#include "speech/serial_worker.h"
#include "speech/translator.h"

namespace ardeno::speech {

// A sentence takes Apertium milliseconds; seconds mean it hangs.
inline constexpr std::chrono::milliseconds kTranslationLimit{5000};
// Loading a pair's dictionaries takes seconds, more on a busy machine (French's generator alone
// is 10 MB); a pipeline still loading is not hung.
inline constexpr std::chrono::milliseconds kPipelineStartLimit{30000};

// Runs a task on the server's loop once `delay` has passed.
using LoopTimer = std::function<void(std::chrono::milliseconds delay, std::function<void()>)>;

// A pipeline nobody has used for `after` is stopped (its dictionaries are most of the engine's
// memory); without a timer pipelines run until the translator ends.
struct PipelineIdle {
  std::chrono::milliseconds after{0};
  LoopTimer timer;
};
inline constexpr std::chrono::milliseconds kPipelineIdleLimit{120000};

class ApertiumTranslator final : public Translator {
 public:
  // A sentence not translated within `limit` (all its stages together) comes back untranslated;
  // a pipeline that did not answer in time is ended (killed when it does not end) and started
  // afresh. Pipelines start only for targets asked for, and take sentences once they have
  // answered a first one within `start_limit`.
  ApertiumTranslator(std::vector<TranslationRoute> routes, LoopPoster post,
                     std::chrono::milliseconds limit = kTranslationLimit,
                     std::chrono::milliseconds start_limit = kPipelineStartLimit, PipelineIdle idle = {});
  // Joins every worker; pending sentences are dropped.
  ~ApertiumTranslator() override;

  std::vector<std::string> targets() const override;
  void prepare(const std::string& target) override;
  void release(const std::string& target) override;
  void translate(const std::string& target, std::string sentence, Done done) override;
  // Pipelines running or starting now.
  std::size_t running_pipelines();

 private:
  struct Worker;
  // Streams and sentences under way, by target; shared with answers still on their way.
  struct Uses {
    std::map<std::string, std::pair<int, int>> by_target;  // streams, sentences
    unsigned quiet_since = 0;                              // counts each time use ended
    bool gone = false;
  };
  // Stops, once `idle_.after` has passed with no further use ending, every pipeline no target in
  // use needs. Runs on the loop.
  void stop_idle_later();
  void stop_idle();
  // The workers of the target's stages, English first, started when missing.
  std::vector<Worker*> stages_for(const std::string& target);
  static void pass(std::vector<Worker*> stages, std::size_t next, std::string text,
                   std::optional<std::chrono::steady_clock::time_point> deadline, LoopPoster post, Done done);

  std::vector<TranslationRoute> routes_;
  LoopPoster post_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds start_limit_;
  PipelineIdle idle_;
  std::shared_ptr<Uses> uses_ = std::make_shared<Uses>();
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Worker>> workers_;  // by mode file
};

}  // namespace ardeno::speech
