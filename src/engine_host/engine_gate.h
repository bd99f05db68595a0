#pragma once
// The state of the local speech engine as the page's key requests see it, shared between the
// main loop (where the engine is started and watched) and the worker threads that sign the
// requests. Nothing is signed for an engine that has not reported ready on its private pipe:
// while it starts, requests wait; once it stopped, or another program took its port, they are
// refused with the reason and nothing reaches the port.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "app/local_engine_link.h"

namespace ardeno::engine_host {

class EngineGate final : public LocalEngineLink {
 public:
  enum class State { starting, ready, failed };
  static constexpr std::chrono::seconds kStartWait{10};

  explicit EngineGate(std::chrono::milliseconds start_wait = kStartWait) : start_wait_(start_wait) {}

  // From the main loop.
  void starting();
  void ready(std::string secret);
  void failed(std::string why);
  // What a request does while the engine has failed: ask for another start. Called from the
  // signing thread with no lock held; must only post the start to the main loop.
  void set_restart(std::function<void()> restart);

  State state() const;
  Result<Signature> sign_request() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds start_wait_;
  State state_ = State::starting;
  std::string secret_;
  std::string why_;
  std::function<void()> restart_;
};

}  // namespace ardeno::engine_host
