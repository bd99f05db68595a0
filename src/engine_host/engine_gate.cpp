// Signing the page's key requests for the engine that is running now.
#include "engine_host/engine_gate.h"

#include "speech/engine_link.h"

namespace ardeno::engine_host {

void EngineGate::starting() {
  std::lock_guard lock(mutex_);
  state_ = State::starting;
  secret_.clear();
}

void EngineGate::ready(std::string secret) {
  {
    std::lock_guard lock(mutex_);
    state_ = State::ready;
    secret_ = std::move(secret);
    why_.clear();
  }
  changed_.notify_all();
}

void EngineGate::failed(std::string why) {
  {
    std::lock_guard lock(mutex_);
    state_ = State::failed;
    secret_.clear();
    why_ = std::move(why);
  }
  changed_.notify_all();
}

void EngineGate::set_restart(std::function<void()> restart) {
  std::lock_guard lock(mutex_);
  restart_ = std::move(restart);
}

EngineGate::State EngineGate::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Result<LocalEngineLink::Signature> EngineGate::sign_request() {
  std::function<void()> restart;
  {
    std::lock_guard lock(mutex_);
    // A new request is a new try: an engine that stopped (or found its port taken) is started
    // once more, on the same port, before the answer is given.
    if (state_ == State::failed && restart_) {
      state_ = State::starting;
      restart = restart_;
    }
  }
  if (restart) restart();
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, start_wait_, [&] { return state_ != State::starting; });
  if (state_ == State::starting) return make_error("The speech engine on this computer is still starting.");
  if (state_ == State::failed) return make_error(why_);
  const auto nonce = speech::new_nonce();
  return Signature{
      .authorization = speech::key_request_authorization(secret_, nonce),
      .proves = [secret = secret_, nonce](
                    std::string_view body,
                    std::string_view proof) { return speech::answer_proven(secret, nonce, body, proof); },
  };
}

}  // namespace ardeno::engine_host
