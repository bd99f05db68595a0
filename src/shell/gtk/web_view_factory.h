#pragma once
// Builds the one web context all views share and each window's web view: the start record
// script, settings (no throttling of hidden pages, no developer extras), the command handler
// and the navigation policy that keeps our windows on our own pages.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "glib/glib_util.h"

namespace ardeno::gtk {

struct ViewEvents {
  // A command message from the page; answered through `reply`.
  std::function<void(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply)> on_message;
  // The page is about to be replaced (a navigation started), and a new one has been committed.
  std::function<void()> on_load_started;
  std::function<void()> on_load_committed;
  std::function<void()> on_load_finished;
  // The page's web process ended under it (crashed, or was killed).
  std::function<void()> on_web_process_terminated;
};

// Whether the page's script may use the clipboard (copy without a click), or only what the user's
// own clicks and keys do.
enum class ClipboardAccess { user_only, script };

// Main thread, after the toolkit has started. Pays WebKit's one-time start ahead of the first web
// context, so that it can overlap the speech engine's start.
void warm_up_web_engine();

// Where the main page's first screen is kept between starts: the user's cache, beside WebKit's.
std::filesystem::path kept_screen_file();

// The program's side of the page's messages: the first one would otherwise pay for starting the
// script engine here. Run while the page's process starts, when this process has nothing to do.
void warm_up_script_messages();

// Main thread. The data and cache folders are named after the identifier.
glib::GObjectPtr<WebKitWebContext> make_web_context(const ServiceSettings& settings,
                                                    const std::vector<std::string>& preferred_languages);

// Main thread. The view is floating (owned by the container it is added to); `events` live as
// long as the view.
WebKitWebView* make_web_view(WebKitWebContext* context, const std::string& start_script, bool automated,
                             bool allow_any_navigation, ClipboardAccess clipboard, ViewEvents events);

// Main thread. Later loads of the view's page start with `start_script` instead.
void set_start_script(WebKitWebView* view, const std::string& start_script);

}  // namespace ardeno::gtk
