// Apertium translation workers.
#include "speech/apertium_translator.h"

#include <unistd.h>

#include <optional>

#include "speech/apertium_pipeline.h"

namespace ardeno::speech {

std::vector<TranslationPair> installed_pairs(const std::string& modes_dir) {
  // Debian names the Galician pair with two-letter codes, the others with three.
  static const std::pair<const char*, const char*> kCandidates[] = {
      {"es", "eng-spa.mode"}, {"ca", "eng-cat.mode"}, {"gl", "en-gl.mode"}};
  std::vector<TranslationPair> pairs;
  for (const auto& [target, file] : kCandidates) {
    const std::string path = modes_dir + "/" + file;
    if (access(path.c_str(), R_OK) == 0) pairs.push_back(TranslationPair{target, path});
  }
  return pairs;
}

struct ApertiumTranslator::Worker {
  struct Job {
    std::string sentence;
    Done done;
  };

  Worker(std::string mode_file, LoopPoster post, std::chrono::milliseconds limit)
      : mode_file_(std::move(mode_file)), post_(std::move(post)), limit_(limit) {
    thread_ = std::thread([this] { run(); });
  }

  ~Worker() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      jobs_.clear();
    }
    wake_.notify_all();
    thread_.join();
  }

  void add(Job job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void run() {
    std::optional<ApertiumPipeline> pipeline;
    int starts = 0;
    // A pipeline that dies or hangs is ended and started again once; after that the target goes
    // untranslated.
    const auto ensure = [&] {
      if (pipeline || starts >= 2) return;
      ++starts;
      auto started = ApertiumPipeline::start(mode_file_);
      if (started) pipeline.emplace(std::move(started).value());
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
      ensure();
      std::optional<std::string> translation;
      if (pipeline) {
        auto result = pipeline->translate(job.sentence, limit_);
        if (result) {
          translation = std::move(result).value();
        } else {
          pipeline.reset();
        }
      }
      post_([done = std::move(job.done), translation = std::move(translation)]() mutable {
        done(std::move(translation));
      });
    }
  }

  std::string mode_file_;
  LoopPoster post_;
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

ApertiumTranslator::ApertiumTranslator(std::vector<TranslationPair> pairs, LoopPoster post,
                                       std::chrono::milliseconds limit)
    : pairs_(std::move(pairs)), post_(std::move(post)), limit_(limit) {}

ApertiumTranslator::~ApertiumTranslator() {
  std::lock_guard lock(mutex_);
  workers_.clear();
}

std::vector<std::string> ApertiumTranslator::targets() const {
  std::vector<std::string> codes;
  for (const auto& pair : pairs_) codes.push_back(pair.target);
  return codes;
}

ApertiumTranslator::Worker& ApertiumTranslator::worker_for(const std::string& target) {
  std::lock_guard lock(mutex_);
  auto& worker = workers_[target];
  if (!worker) {
    for (const auto& pair : pairs_)
      if (pair.target == target) worker = std::make_unique<Worker>(pair.mode_file, post_, limit_);
  }
  return *worker;
}

void ApertiumTranslator::prepare(const std::string& target) {
  if (can_translate(target)) worker_for(target);
}

void ApertiumTranslator::translate(const std::string& target, std::string sentence, Done done) {
  if (!can_translate(target)) {
    post_([done = std::move(done)] { done(std::nullopt); });
    return;
  }
  worker_for(target).add(Worker::Job{std::move(sentence), std::move(done)});
}

}  // namespace ardeno::speech
