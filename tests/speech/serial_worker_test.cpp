// The serial worker with a poster the test drains by hand and jobs held on latches.
#include "speech/serial_worker.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace ardeno::speech {
namespace {

// What the worker posted, run when the test says (as the loop would).
struct FakeLoop {
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  LoopPoster poster() {
    return [this](std::function<void()> step) {
      std::lock_guard lock(mutex);
      posted.push_back(std::move(step));
    };
  }
  void run_posted() {
    std::vector<std::function<void()>> steps;
    {
      std::lock_guard lock(mutex);
      steps.swap(posted);
    }
    for (auto& step : steps) step();
  }
};

// A job that waits until released, so the worker is busy for as long as the test needs.
struct Gate {
  std::promise<void> started;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  SerialWorker::Job job(std::vector<std::string>& log, std::string name) {
    return [this, &log, name] {
      started.set_value();
      opened.wait();
      log.push_back(name);
      return SerialWorker::LoopStep{};
    };
  }
};

TEST(SerialWorkerTest, RunsJobsInOrderOffTheCallerAndPostsTheirStepsInTheSameOrder) {
  FakeLoop loop;
  std::vector<std::string> ran;  // written by the worker only
  std::vector<std::string> steps;
  std::promise<std::thread::id> worker_thread;
  {
    SerialWorker worker(loop.poster(), 8);
    ASSERT_TRUE(worker.submit([&] {
      worker_thread.set_value(std::this_thread::get_id());
      return SerialWorker::LoopStep{};
    }));
    for (const std::string name : {"a", "b", "c"})
      ASSERT_TRUE(worker.submit([&, name] {
        ran.push_back(name);
        return [&, name] { steps.push_back(name); };
      }));
    std::promise<void> drained;
    ASSERT_TRUE(worker.submit([&] {
      drained.set_value();
      return SerialWorker::LoopStep{};
    }));
    drained.get_future().wait();
    EXPECT_NE(worker_thread.get_future().get(), std::this_thread::get_id());
    // Nothing reaches the loop's side until the loop runs.
    EXPECT_TRUE(steps.empty());
    loop.run_posted();
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(steps, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(SerialWorkerTest, RefusesAJobWhenItsQueueIsFullAndTakesOneAgainOnceThereIsRoom) {
  FakeLoop loop;
  std::vector<std::string> ran;
  Gate gate;
  SerialWorker worker(loop.poster(), 2);
  ASSERT_TRUE(worker.submit(gate.job(ran, "busy")));
  gate.started.get_future().wait();
  // The running job does not count against the queue.
  const auto note = [&](std::string name) {
    return [&ran, name] {
      ran.push_back(name);
      return SerialWorker::LoopStep{};
    };
  };
  EXPECT_TRUE(worker.submit(note("first")));
  EXPECT_TRUE(worker.submit(note("second")));
  EXPECT_FALSE(worker.submit(note("refused")));
  gate.open.set_value();
  std::promise<void> drained;
  while (!worker.submit([&] {
    drained.set_value();
    return SerialWorker::LoopStep{};
  }))
    std::this_thread::yield();
  drained.get_future().wait();
  EXPECT_EQ(ran, (std::vector<std::string>{"busy", "first", "second"}));
}

TEST(SerialWorkerTest, StoppingWaitsForTheRunningJobDropsTheWaitingOnesAndPostsNothingMore) {
  FakeLoop loop;
  std::vector<std::string> ran;
  auto gate = std::make_shared<Gate>();
  auto worker = std::make_unique<SerialWorker>(loop.poster(), 4);
  bool step_ran = false;
  ASSERT_TRUE(worker->submit([&, gate] {
    gate->started.set_value();
    // Gives up as soon as it is told the worker stops, as a long job should.
    while (!worker->stopping()) std::this_thread::yield();
    ran.push_back("running");
    return [&] { step_ran = true; };
  }));
  gate->started.get_future().wait();
  ASSERT_TRUE(worker->submit([&] {
    ran.push_back("waiting");
    return SerialWorker::LoopStep{};
  }));
  worker->stop();
  EXPECT_EQ(ran, std::vector<std::string>{"running"});
  EXPECT_FALSE(worker->submit([] { return SerialWorker::LoopStep{}; }));
  worker.reset();
  loop.run_posted();
  EXPECT_FALSE(step_ran);
}

}  // namespace
}  // namespace ardeno::speech
