// Apertium translation workers.
#include "speech/apertium_translator.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>

#include "speech/apertium_pipeline.h"

namespace ardeno::speech {

using Clock = std::chrono::steady_clock;

struct ApertiumTranslator::Worker {
  struct Job {
    std::string text;
    // Unset for a chain's first stage: its limit runs from when the sentence is taken up.
    std::optional<Clock::time_point> deadline;
    // Runs on this worker's thread.
    std::function<void(std::optional<std::string>, Clock::time_point deadline)> then;
  };

  Worker(std::string mode_file, std::chrono::milliseconds limit, std::chrono::milliseconds start_limit)
      : mode_file_(std::move(mode_file)), limit_(limit), start_limit_(start_limit) {
    thread_ = std::thread([this] { run(); });
  }

  ~Worker() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      stopping_ = true;
      jobs_.clear();
    }
    abandon_ = true;
    wake_.notify_all();
    thread_.join();
  }

  void add(Job job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void run() {
    std::optional<ApertiumPipeline> pipeline;
    int starts = 0;
    // A pipeline that dies or hangs is ended and started again once; after that its routes go
    // untranslated.
    const auto ensure = [&] {
      if (pipeline || starts >= 2) return;
      ++starts;
      auto started = ApertiumPipeline::start(mode_file_);
      if (!started) return;
      pipeline.emplace(std::move(started).value());
      // Its first answer says the dictionaries have loaded; a sentence's limit starts after it.
      if (!pipeline->translate(".", start_limit_, &abandon_)) pipeline.reset();
    };
    // Started at once so that the first sentence does not wait for the dictionaries to load.
    ensure();
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (stopping_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      const auto deadline = job.deadline.value_or(Clock::now() + limit_);
      std::optional<std::string> translation;
      ensure();
      // A sentence whose time went in the stage before never reaches this pipeline.
      if (const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          pipeline && left.count() > 0) {
        auto result = pipeline->translate(job.text, left, &abandon_);
        if (result) {
          translation = std::move(result).value();
        } else {
          pipeline.reset();
        }
      }
      job.then(std::move(translation), deadline);
    }
  }

  std::string mode_file_;
  std::chrono::milliseconds limit_;
  std::chrono::milliseconds start_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  // Set when stopping: a pipeline still loading or translating is not waited for.
  std::atomic<bool> abandon_ = false;
  std::thread thread_;
};

ApertiumTranslator::ApertiumTranslator(std::vector<TranslationRoute> routes, LoopPoster post,
                                       std::chrono::milliseconds limit, std::chrono::milliseconds start_limit)
    : routes_(std::move(routes)), post_(std::move(post)), limit_(limit), start_limit_(start_limit) {}

ApertiumTranslator::~ApertiumTranslator() {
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
      if (!worker) worker = std::make_unique<Worker>(file, limit_, start_limit_);
      stages.push_back(worker.get());
    }
    break;
  }
  return stages;
}

void ApertiumTranslator::pass(std::vector<Worker*> stages, std::size_t next, std::string text,
                              std::optional<Clock::time_point> deadline, LoopPoster post, Done done) {
  auto* stage = stages[next];
  auto then = [stages = std::move(stages), next, post = std::move(post), done = std::move(done)](
                  std::optional<std::string> translation, Clock::time_point deadline) mutable {
    if (translation && next + 1 < stages.size()) {
      pass(std::move(stages), next + 1, std::move(*translation), deadline, std::move(post), std::move(done));
      return;
    }
    post([done = std::move(done), translation = std::move(translation)]() mutable { done(std::move(translation)); });
  };
  stage->add(Worker::Job{std::move(text), deadline, std::move(then)});
}

void ApertiumTranslator::prepare(const std::string& target) {
  if (can_translate(target)) stages_for(target);
}

void ApertiumTranslator::translate(const std::string& target, std::string sentence, Done done) {
  if (!can_translate(target)) {
    post_([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  pass(stages_for(target), 0, std::move(sentence), std::nullopt, post_, std::move(done));
}

}  // namespace ardeno::speech
