// Apertium translation workers.
#include "speech/apertium_translator.h"

#include <optional>
#include <set>

#include "speech/apertium_pipeline.h"

namespace ardeno::speech {

using Clock = std::chrono::steady_clock;

// Sentences of one mode waiting behind the one being translated; more than a stream says in
// the time one takes means the pipeline has stopped keeping up.
constexpr std::size_t kWaitingSentences = 32;

// One mode's pipeline, kept across sentences and used only on its worker's thread.
struct ApertiumTranslator::Worker {
  // Runs on the worker's thread with the stage's answer (none when it failed).
  using Then = std::function<SerialWorker::LoopStep(std::optional<std::string>, Clock::time_point deadline)>;

  Worker(std::string mode_file, LoopPoster post, std::chrono::milliseconds limit, std::chrono::milliseconds start_limit)
      : mode_file_(std::move(mode_file)),
        limit_(limit),
        start_limit_(start_limit),
        worker_(std::move(post), kWaitingSentences) {
    // Started at once so that the first sentence does not wait for the dictionaries to load.
    (void)worker_.submit([this] {
      ensure();
      return SerialWorker::LoopStep{};
    });
  }

  // A pipeline still loading or translating is not waited for.
  void stop() { worker_.stop(); }

  // Unset `deadline` for a chain's first stage: its limit runs from when the sentence is taken
  // up. False when the sentence was not taken.
  bool add(std::string text, std::optional<Clock::time_point> deadline, Then then) {
    return worker_.submit([this, text = std::move(text), deadline, then = std::move(then)] {
      const auto until = deadline.value_or(Clock::now() + limit_);
      return then(translate(text, until), until);
    });
  }

 private:
  // A pipeline that dies or hangs is ended and started again once; after that its routes go
  // untranslated.
  void ensure() {
    if (pipeline_ || starts_ >= 2) return;
    ++starts_;
    auto started = ApertiumPipeline::start(mode_file_);
    if (!started) return;
    pipeline_.emplace(std::move(started).value());
    // Its first answer says the dictionaries have loaded; a sentence's limit starts after it.
    if (!pipeline_->translate(".", start_limit_, &worker_.stopping())) pipeline_.reset();
  }

  std::optional<std::string> translate(const std::string& text, Clock::time_point deadline) {
    ensure();
    // A sentence whose time went in the stage before never reaches this pipeline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (!pipeline_ || left.count() <= 0) return std::nullopt;
    auto result = pipeline_->translate(text, left, &worker_.stopping());
    if (!result) {
      pipeline_.reset();
      return std::nullopt;
    }
    return std::move(result).value();
  }

  std::string mode_file_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds start_limit_;
  std::optional<ApertiumPipeline> pipeline_;
  int starts_ = 0;
  // Last, so that it stops before the pipeline its jobs use goes away.
  SerialWorker worker_;
};

ApertiumTranslator::ApertiumTranslator(std::vector<TranslationRoute> routes, LoopPoster post,
                                       std::chrono::milliseconds limit, std::chrono::milliseconds start_limit,
                                       PipelineIdle idle)
    : routes_(std::move(routes)),
      post_(std::move(post)),
      limit_(limit),
      start_limit_(start_limit),
      idle_(std::move(idle)) {}

ApertiumTranslator::~ApertiumTranslator() {
  uses_->gone = true;
  std::lock_guard lock(mutex_);
  // Every worker stops before any is freed: a first stage may still hand a sentence on.
  for (auto& [file, worker] : workers_) worker->stop();
  workers_.clear();
}

std::vector<std::string> ApertiumTranslator::targets() const {
  std::vector<std::string> codes;
  for (const auto& route : routes_) codes.push_back(route.target);
  return codes;
}

std::vector<ApertiumTranslator::Worker*> ApertiumTranslator::stages_for(const std::string& target) {
  std::lock_guard lock(mutex_);
  std::vector<Worker*> stages;
  for (const auto& route : routes_) {
    if (route.target != target) continue;
    for (const auto& file : route.mode_files) {
      auto& worker = workers_[file];
      if (!worker) worker = std::make_unique<Worker>(file, post_, limit_, start_limit_);
      stages.push_back(worker.get());
    }
    break;
  }
  return stages;
}

void ApertiumTranslator::pass(std::vector<Worker*> stages, std::size_t next, std::string text,
                              std::optional<Clock::time_point> deadline, LoopPoster post, Done done) {
  auto* stage = stages[next];
  auto then = [stages = std::move(stages), next, post, done](std::optional<std::string> translation,
                                                             Clock::time_point deadline) mutable {
    if (translation && next + 1 < stages.size()) {
      pass(std::move(stages), next + 1, std::move(*translation), deadline, std::move(post), std::move(done));
      return SerialWorker::LoopStep{};
    }
    return SerialWorker::LoopStep(
        [done = std::move(done), translation = std::move(translation)]() mutable { done(std::move(translation)); });
  };
  // A stage too far behind costs this sentence its translation, never the caption.
  if (!stage->add(std::move(text), deadline, std::move(then))) post([done = std::move(done)] { done(std::nullopt); });
}

void ApertiumTranslator::prepare(const std::string& target) {
  if (!can_translate(target)) return;
  ++uses_->by_target[target].first;
  stages_for(target);
}

void ApertiumTranslator::release(const std::string& target) {
  auto& streams = uses_->by_target[target].first;
  if (streams == 0) return;
  --streams;
  stop_idle_later();
}

void ApertiumTranslator::translate(const std::string& target, std::string sentence, Done done) {
  if (!can_translate(target)) {
    post_([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  ++uses_->by_target[target].second;
  // Counted until its answer is back on the loop, so that no stage of it stops meanwhile.
  auto counted = [this, uses = uses_, target, done = std::move(done)](std::optional<std::string> translation) {
    if (!uses->gone) {
      --uses->by_target[target].second;
      stop_idle_later();
    }
    done(std::move(translation));
  };
  pass(stages_for(target), 0, std::move(sentence), std::nullopt, post_, std::move(counted));
}

std::size_t ApertiumTranslator::running_pipelines() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void ApertiumTranslator::stop_idle_later() {
  if (!idle_.timer) return;
  const unsigned quiet_since = ++uses_->quiet_since;
  idle_.timer(idle_.after, [this, uses = uses_, quiet_since] {
    // Only the last use to end counts: anything later starts the wait again.
    if (!uses->gone && uses->quiet_since == quiet_since) stop_idle();
  });
}

void ApertiumTranslator::stop_idle() {
  std::set<std::string> needed;
  for (const auto& route : routes_) {
    const auto use = uses_->by_target.find(route.target);
    if (use != uses_->by_target.end() && (use->second.first > 0 || use->second.second > 0))
      needed.insert(route.mode_files.begin(), route.mode_files.end());
  }
  std::lock_guard lock(mutex_);
  std::erase_if(workers_, [&](auto& entry) {
    if (needed.contains(entry.first)) return false;
    entry.second->stop();
    return true;
  });
}

}  // namespace ardeno::speech
