// Web context and web views for the shell's windows.
#include "shell/gtk/web_view_factory.h"

#include <array>
#include <memory>
#include <string_view>

#include "shell/gtk/page_scheme.h"

namespace ardeno::gtk {

namespace {

constexpr const char* kHandlerName = "ardeno";
// Timers and sockets of a hidden or minimised main window must keep running at full rate.
constexpr std::array<std::string_view, 3> kThrottlingFeatures = {"HiddenPageDOMTimerThrottling", "DOMTimersThrottling",
                                                                 "PageVisibilityBasedProcessSuppression"};

void disable_throttling(WebKitSettings* settings) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    const std::string_view id = webkit_feature_get_identifier(feature);
    for (const auto wanted : kThrottlingFeatures) {
      if (id == wanted) webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer allow_any_navigation) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !GPOINTER_TO_INT(allow_any_navigation)) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Our windows only ever show our own pages; links leave through the opener.
    if (!is_own_page(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void add_start_script(WebKitUserContentManager* content, const std::string& start_script) {
  const std::string allow = std::string(kPageScheme) + "://*/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void warm_up_web_engine() {
  // The default context is never used for a page: it stays an empty object, and no process or
  // folder of its own is ever made.
  (void)webkit_web_context_get_default();
}

void warm_up_script_messages() {
  // Each page message reaches us as a script value, which needs the script engine in this
  // process; its first start takes longer than the message's whole way.
  glib::GObjectPtr<JSCContext> context(jsc_context_new());
}

std::filesystem::path kept_screen_file() {
  return std::filesystem::path(g_get_user_cache_dir()) / std::string(kIdentifier) / "first-screen";
}

glib::GObjectPtr<WebKitWebContext> make_web_context(const ServiceSettings& settings,
                                                    const std::vector<std::string>& preferred_languages) {
  glib::GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", (std::string(g_get_user_data_dir()) + "/" + std::string(kIdentifier)).c_str(),
      "base-cache-directory", (std::string(g_get_user_cache_dir()) + "/" + std::string(kIdentifier)).c_str(), nullptr));
  glib::GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::vector<const char*> languages;
  for (const auto& tag : preferred_languages) languages.push_back(tag.c_str());
  languages.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context.get(), languages.data());
  register_page_scheme(context.get(), content_security_policy(settings), kept_screen_file());
  return context;
}

WebKitWebView* make_web_view(WebKitWebContext* context, const std::string& start_script, bool automated,
                             bool allow_any_navigation, ClipboardAccess clipboard, ViewEvents events) {
  glib::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  add_start_script(content.get(), start_script);

  glib::GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  disable_throttling(settings.get());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // Our pages are flat text and controls. GPU compositing cost the web process about 80 MB at idle
  // on a software GL (GL buffers, layer tiles, Skia caches) and slowed its start, for no visible gain.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Copying from script (the diagnostics, the transcript) only where a page needs it. Reading the
  // clipboard stays refused either way (WebKit's DOM paste is off).
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), clipboard == ClipboardAccess::script);
  const bool console = g_getenv("ARDENO_CONSOLE") != nullptr;
  if (console) webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content.get(),
                                   "settings", settings.get(), "is-controlled-by-automation", automated, nullptr));

  // The handlers live as long as the view: freed with the view's data.
  auto* owned = new ViewEvents(std::move(events));
  g_object_set_data_full(G_OBJECT(view), "ardeno-view-events", owned,
                         [](gpointer data) { delete static_cast<ViewEvents*>(data); });
  g_signal_connect_object(
      content.get(), (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer view) {
        auto* handlers = static_cast<ViewEvents*>(g_object_get_data(G_OBJECT(view), "ardeno-view-events"));
        handlers->on_message(WEBKIT_WEB_VIEW(view), value, reply);
        return TRUE;
      }),
      view, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kHandlerName, nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), GINT_TO_POINTER(allow_any_navigation));
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
                     auto* handlers = static_cast<ViewEvents*>(g_object_get_data(G_OBJECT(view), "ardeno-view-events"));
                     if (event == WEBKIT_LOAD_STARTED) handlers->on_load_started();
                     if (event == WEBKIT_LOAD_COMMITTED) handlers->on_load_committed();
                     if (event == WEBKIT_LOAD_FINISHED) handlers->on_load_finished();
                   }),
                   nullptr);
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
                     auto* handlers = static_cast<ViewEvents*>(g_object_get_data(G_OBJECT(view), "ardeno-view-events"));
                     handlers->on_web_process_terminated();
                   }),
                   nullptr);
  if (console) {
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
                       g_printerr("Ardeno: loading %s failed: %s\n", uri, error->message);
                       return FALSE;
                     }),
                     nullptr);
  }
  return view;
}

void set_start_script(WebKitWebView* view, const std::string& start_script) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_remove_all_scripts(content);
  add_start_script(content, start_script);
}

}  // namespace ardeno::gtk
