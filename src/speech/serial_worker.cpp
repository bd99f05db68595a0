// Serial worker threads of the speech engine.
#include "speech/serial_worker.h"

namespace ardeno::speech {

SerialWorker::SerialWorker(LoopPoster post, std::size_t capacity) : post_(std::move(post)), capacity_(capacity) {
  thread_ = std::thread([this] { run(); });
}

SerialWorker::~SerialWorker() { stop(); }

bool SerialWorker::submit(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void SerialWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_.exchange(true)) return;
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

void SerialWorker::run() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    auto step = job();
    if (!step) continue;
    // The owner that is stopping us may be gone by the time the loop would run it.
    std::lock_guard lock(mutex_);
    if (!stopping_) post_(std::move(step));
  }
}

}  // namespace ardeno::speech
