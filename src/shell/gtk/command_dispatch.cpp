// GTK backend: a page's command message decoded and handed to the shell's dispatch, with the
// page's channels bound to the page load that sent it.
#include <memory>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/page_channel.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/script_reply.h"

namespace ardeno::gtk {

void GtkShell::on_script_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));
  const auto found = windows_.find(label);
  if (found == windows_.end()) return answer->send(make_error("the page has gone away"));
  const Window& window = found->second;
  if (!is_own_page(webkit_web_view_get_uri(window.view)))
    return answer->send(make_error("commands are refused for pages that are not Ardeno's own"));
  glib::GCharPtr text(jsc_value_to_json(value, 0));
  auto message = nlohmann::ordered_json::parse(text ? text.get() : "", nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
    return answer->send(make_error("malformed command message"));
  const std::string name = message["cmd"].get<std::string>();
  nlohmann::ordered_json args =
      message.contains("args") ? std::move(message["args"]) : nlohmann::ordered_json::object();

  // Between a navigation's start and its commit the old page is on its way out: it gets a scope
  // that has already ended.
  PageScopePtr page = window.page;
  if (!page) {
    page = std::make_shared<PageScope>();
    page->end();
  }
  auto channels = [view = window.weak_view, page](std::uint32_t id) -> ChannelPtr {
    return std::make_shared<PageChannel>(view, page, id);
  };
  dispatch(label, name, std::move(args), page, channels,
           [answer](const Result<nlohmann::ordered_json>& result) { answer->send(result); });
}

}  // namespace ardeno::gtk
