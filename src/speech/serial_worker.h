#pragma once
// One thread that runs jobs one at a time in the order given, with a bounded queue. A job runs
// off the server's loop and may answer with a step for the loop, which is posted there.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ardeno::speech {

// Runs a task on the server's loop (thread-safe).
using LoopPoster = std::function<void(std::function<void()>)>;

class SerialWorker {
 public:
  using LoopStep = std::function<void()>;
  // Runs on the worker's thread; an empty step posts nothing.
  using Job = std::function<LoopStep()>;

  // At most `capacity` jobs wait behind the one running.
  SerialWorker(LoopPoster post, std::size_t capacity);
  // Stops as stop() does.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Thread-safe. False, and the job never runs, when the queue is full or the worker has stopped:
  // the caller decides what a refused job means.
  [[nodiscard]] bool submit(Job job);
  // Takes no more jobs, drops those waiting, and blocks until the running one returns; no step
  // is posted once it has begun. Not to be called from a job.
  void stop();
  // Set from the start of stop(): a long job checks it to give up early.
  const std::atomic<bool>& stopping() const { return stopping_; }

 private:
  void run();

  LoopPoster post_;
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace ardeno::speech
