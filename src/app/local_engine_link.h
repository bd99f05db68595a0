#pragma once
// The program's link to the local speech engine it started, as the page's key requests use it.
// The engine's secret never leaves the program's private pipe to the engine: each key request
// carries a one-time signature instead, and an answer counts only with the engine's proof, so a
// program that took the engine's port after a crash learns nothing and can hand out nothing.

#include <functional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno {

class LocalEngineLink {
 public:
  struct Signature {
    std::string authorization;  // the request's Authorization header
    // True when `proof` shows that the engine wrote `body` for this very request.
    std::function<bool(std::string_view body, std::string_view proof)> proves;
  };

  virtual ~LocalEngineLink() = default;
  // Signs one request for the engine as it runs now. Fails, in plain words for the user, when
  // no request may go to its port: it stopped, or another program holds the port. Blocks
  // (boundedly) while the engine is starting again.
  virtual Result<Signature> sign_request() = 0;
};

}  // namespace ardeno
