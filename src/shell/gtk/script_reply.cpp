// Answering a page's command with one JSON value or one error text.
#include "shell/gtk/script_reply.h"

#include <string>

namespace ardeno::gtk {

// Takes its own reference on both the reply and the script context, so the caller may release
// theirs; the destructor drops both.
ScriptReply::ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

ScriptReply::~ScriptReply() {
  // A reply never sent is answered with an error here, so the page's call still settles when no
  // result arrives.
  if (!sent_) webkit_script_message_reply_return_error_message(reply_, "the command was dropped");
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void ScriptReply::send(const Result<nlohmann::ordered_json>& result) {
  // Only the first result is sent; later calls are ignored.
  if (sent_) return;
  sent_ = true;
  if (result.ok()) {
    // Compact text, and invalid UTF-8 is replaced rather than thrown on, so any value reaches the
    // page, which parses it in its own context.
    const std::string text = result.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply_, result.error().text.c_str());
  }
}

}  // namespace ardeno::gtk
