#pragma once
// Owner of a pending command reply and the script context it answers in. Created and used on
// the main thread; it travels to a worker and back inside the dispatch, and answers exactly
// once (an owner dropped unanswered replies with an error, so no page call is left hanging).

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "app/result.h"

namespace ardeno::gtk {

class ScriptReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~ScriptReply();
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void send(const Result<nlohmann::ordered_json>& result);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

}  // namespace ardeno::gtk
