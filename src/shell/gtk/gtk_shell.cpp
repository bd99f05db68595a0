#include "shell/gtk/gtk_shell.h"

#include <glib-unix.h>

#include <array>
#include <string_view>

#include "app/deep_links.h"
#include "app/link_policy.h"
#include "net/http_command.h"
#include "shell/gtk/glib_util.h"
#include "shell/gtk/page_channel.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/scheme_registration.h"

namespace ardeno::gtk {

namespace {

constexpr const char* kHandlerName = "ardeno";
constexpr const char* kDeepLinkEvent = "deep-link://new-url";
constexpr const char* kDestroyedEvent = "window://destroyed";
// Timers and sockets of a hidden or minimised main window must keep running at full rate.
constexpr std::array<std::string_view, 3> kThrottlingFeatures = {
    "HiddenPageDOMTimerThrottling", "DOMTimersThrottling", "PageVisibilityBasedProcessSuppression"};

struct ViewBinding {
  GtkShell* shell;
  WebKitWebView* view;
};

struct WindowBinding {
  GtkShell* shell;
  std::string label;
};

struct WorkItem {
  std::function<void()> run;
};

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

GdkRGBA to_gdk(const Rgba& colour) {
  return GdkRGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context, const Result<nlohmann::ordered_json>& result) {
  if (result.ok()) {
    const std::string text = result.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_from_json(context, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, result.error().text.c_str());
  }
}

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer automation) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !GPOINTER_TO_INT(automation)) {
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

}  // namespace

GtkShell::GtkShell(ShellOptions options, std::shared_ptr<CommandTable> commands)
    : options_(std::move(options)), commands_(std::move(commands)) {
  workers_ = g_thread_pool_new(
      [](gpointer data, gpointer) {
        std::unique_ptr<WorkItem> item(static_cast<WorkItem*>(data));
        item->run();
      },
      nullptr, 4, FALSE, nullptr);
}

GtkShell::~GtkShell() {
  if (instance_watch_) g_source_remove(instance_watch_);
  if (workers_) g_thread_pool_free(workers_, FALSE, TRUE);
  if (context_) g_object_unref(context_);
}

void GtkShell::register_window_commands() {
  commands_->add("overlay_open", CommandThread::worker, [this](const Invocation&) -> Result<nlohmann::ordered_json> {
    return call_on_main<Result<nlohmann::ordered_json>>([this] { return overlay_open(); });
  });
}

void GtkShell::attach_single_instance(SingleInstance* instance) {
  instance_ = instance;
  instance_watch_ = g_unix_fd_add(instance->listen_fd(), G_IO_IN, on_hand_over_ready, this);
}

gboolean GtkShell::on_hand_over_ready(gint, GIOCondition, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  if (auto hand_over = self->instance_->accept_one()) self->on_second_instance(*hand_over);
  return G_SOURCE_CONTINUE;
}

void GtkShell::on_second_instance(const HandOver& hand_over) {
  if (auto link = deep_link_from_args(hand_over.argv, kDeepLinkScheme))
    emit_to("main", kDeepLinkEvent, nlohmann::ordered_json::array({*link}));
  const auto main = windows_.find("main");
  if (main == windows_.end()) return;
  GtkWindow* window = GTK_WINDOW(main->second.window);
  gtk_window_deiconify(window);
  gtk_widget_show(main->second.window);
  gtk_window_present(window);
}

std::string GtkShell::init_script(const std::string& label) const {
  const auto& s = options_.settings;
  const nlohmann::ordered_json init = {
      {"label", label},
      {"os", to_json(options_.os)},
      {"languages", options_.preferred_languages},
      {"app",
       {{"name", kProductName}, {"version", kVersion}, {"identifier", kIdentifier}, {"edition", kEdition}}},
      {"config",
       {{"stt_url", s.stt_url},
        {"tts_url", s.tts_url},
        {"service_url", s.service_url},
        {"update_url", s.update_url},
        {"web_host", s.web_host}}},
  };
  return "window.__ARDENO__=Object.freeze(" + init.dump() + ");";
}

WebKitWebView* GtkShell::make_view(const WindowDefinition& definition) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allow = std::string(kPageScheme) + "://*/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      init_script(definition.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  disable_throttling(settings);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (g_getenv("ARDENO_CONSOLE")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

  const bool automated = options_.automation && definition.label == "main";
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automated, nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  auto* binding = new ViewBinding{this, view};
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
        auto* b = static_cast<ViewBinding*>(data);
        b->shell->on_script_message(b->view, value, reply);
        return TRUE;
      }),
      binding, [](gpointer data, GClosure*) { delete static_cast<ViewBinding*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), GINT_TO_POINTER(options_.automation));
  if (g_getenv("ARDENO_CONSOLE")) {
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
                       g_printerr("Ardeno: loading %s failed: %s\n", uri, error->message);
                       return FALSE;
                     }),
                     nullptr);
  }
  return view;
}

Result<bool> GtkShell::create_window(const WindowDefinition& definition) {
  if (windows_.count(definition.label))
    return make_error("a window labelled `" + definition.label + "` already exists");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, definition.title.c_str());
  gtk_window_set_default_size(gtk_window, definition.width, definition.height);
  GdkGeometry hints{};
  hints.min_width = definition.min_width;
  hints.min_height = definition.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(gtk_window, definition.resizable);
  gtk_window_set_decorated(gtk_window, definition.decorations);
  gtk_window_set_keep_above(gtk_window, definition.always_on_top);
  gtk_window_set_focus_on_map(gtk_window, definition.focus_on_create);
  gtk_window_set_accept_focus(gtk_window, definition.focusable);
  gtk_window_set_deletable(gtk_window, definition.closable);
  gtk_window_set_role(gtk_window, definition.label.c_str());
  if (definition.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  WebKitWebView* view = make_view(definition);
  if (definition.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (definition.background) {
    const GdkRGBA colour = to_gdk(*definition.background);
    webkit_web_view_set_background_color(view, &colour);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* pair = static_cast<WindowBinding*>(data);
        pair->shell->on_window_destroyed(pair->label);
      }),
      new WindowBinding{this, definition.label},
      [](gpointer data, GClosure*) { delete static_cast<WindowBinding*>(data); },
      GConnectFlags(0));

  windows_[definition.label] = Window{window, view};
  webkit_web_view_load_uri(view, page_url(definition.page).c_str());
  // Realised but unmapped: the window exists for the page and for lookups before it is shown.
  gtk_widget_realize(window);
  if (definition.visible) gtk_widget_show(window);
  return true;
}

void GtkShell::on_window_destroyed(const std::string& label) {
  windows_.erase(label);
  for (const auto& entry : windows_) {
    webkit_web_view_evaluate_javascript(entry.second.view, event_script(kDestroyedEvent, {{"label", label}}).c_str(), -1,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  if (windows_.empty()) gtk_main_quit();
}

void GtkShell::emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  webkit_web_view_evaluate_javascript(found->second.view, event_script(event, payload).c_str(), -1, nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void GtkShell::on_script_message(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  if (!is_own_page(webkit_web_view_get_uri(view))) {
    webkit_script_message_reply_return_error_message(reply, "commands are refused for pages that are not Ardeno's own");
    return;
  }
  GCharPtr text(jsc_value_to_json(value, 0));
  const auto message = nlohmann::ordered_json::parse(text ? text.get() : "", nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed command message");
    return;
  }
  const std::string name = message["cmd"].get<std::string>();
  nlohmann::ordered_json args = message.contains("args") ? message["args"] : nlohmann::ordered_json::object();

  const Command* command = facilities_.find(name);
  if (!command) command = commands_->find(name);
  if (!command) {
    webkit_script_message_reply_return_error_message(reply, std::string(kNotFound).c_str());
    return;
  }
  GWeakRef* view_ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(view_ref, view);
  auto channels = [view_ref](std::uint32_t id) -> ChannelPtr {
    auto* live = static_cast<WebKitWebView*>(g_weak_ref_get(view_ref));
    if (!live) return nullptr;
    auto channel = std::make_shared<PageChannel>(live, id);
    g_object_unref(live);
    return channel;
  };
  auto invocation = std::make_shared<Invocation>(name, std::move(args), channels);
  if (command->thread == CommandThread::main) {
    reply_with(reply, js, command->run(*invocation));
    g_weak_ref_clear(view_ref);
    g_free(view_ref);
    return;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  auto run = command->run;
  g_thread_pool_push(workers_, new WorkItem{[run, invocation, reply, js, view_ref] {
                       auto result = std::make_shared<Result<nlohmann::ordered_json>>(run(*invocation));
                       post_to_main([result, reply, js, view_ref] {
                         reply_with(reply, js, *result);
                         webkit_script_message_reply_unref(reply);
                         g_object_unref(js);
                         g_weak_ref_clear(view_ref);
                         g_free(view_ref);
                       });
                     }},
                     nullptr);
}

Result<nlohmann::ordered_json> GtkShell::overlay_open() {
  if (const auto found = windows_.find("overlay"); found != windows_.end()) {
    gtk_widget_show(found->second.window);  // shown again, not focused
    return nlohmann::ordered_json();
  }
  const WindowDefinition* definition = find_window_definition("overlay");
  if (!definition) return make_error("overlay window is not configured");
  auto created = create_window(*definition);
  if (!created) return created.error();
  return nlohmann::ordered_json();
}

Result<nlohmann::ordered_json> GtkShell::window_operation(const Invocation& call) {
  auto label = call.string_arg("label");
  if (!label) return label.error();
  auto op = call.string_arg("op");
  if (!op) return op.error();
  if (!capability_allows_window_op(op.value())) return make_error("window operation not allowed: " + op.value());
  const auto found = windows_.find(label.value());
  if (op.value() == "exists") return nlohmann::ordered_json(found != windows_.end());
  if (found == windows_.end()) return make_error("window not found: " + label.value());
  GtkWidget* widget = found->second.window;
  GtkWindow* window = GTK_WINDOW(widget);
  const std::string& name = op.value();
  if (name == "show") {
    gtk_widget_show(widget);
  } else if (name == "hide") {
    gtk_widget_hide(widget);
  } else if (name == "close") {
    gtk_widget_destroy(widget);
  } else if (name == "focus") {
    gtk_window_present(window);
  } else if (name == "always_on_top" || name == "ignore_cursor_events") {
    auto on = call.bool_arg("on");
    if (!on) return on.error();
    if (name == "always_on_top") {
      gtk_window_set_keep_above(window, on.value());
    } else if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      // An empty input shape lets clicks fall through to whatever lies below.
      if (on.value()) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
      } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
      }
    }
  } else if (name == "start_dragging") {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return make_error("start dragging: no pointer");
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  }
  return nlohmann::ordered_json();
}

Result<nlohmann::ordered_json> GtkShell::open_url(const std::string& url) {
  if (!opener_allows(url)) return make_error("not allowed to open this link: " + url);
  if (const auto page = windows_settings_page(url)) return open_settings_page(*page);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "no application to open the link";
    g_clear_error(&error);
    return make_error("open " + url + ": " + text);
  }
  return nlohmann::ordered_json();
}

void GtkShell::register_facilities() {
  facilities_.add("shell_window", CommandThread::main,
                  [this](const Invocation& call) { return window_operation(call); });
  facilities_.add("shell_emit_to", CommandThread::main, [this](const Invocation& call) -> Result<nlohmann::ordered_json> {
    auto label = call.string_arg("label");
    if (!label) return label.error();
    auto event = call.string_arg("event");
    if (!event) return event.error();
    auto payload = call.value_arg("payload");
    emit_to(label.value(), event.value(), payload ? payload.value() : nlohmann::ordered_json());
    return nlohmann::ordered_json();
  });
  facilities_.add("shell_deep_links_current", CommandThread::main, [this](const Invocation&) -> Result<nlohmann::ordered_json> {
    if (!options_.start_link) return nlohmann::ordered_json();
    return nlohmann::ordered_json::array({*options_.start_link});
  });
  facilities_.add("shell_open_url", CommandThread::main, [this](const Invocation& call) -> Result<nlohmann::ordered_json> {
    auto url = call.string_arg("url");
    if (!url) return url.error();
    return open_url(url.value());
  });
  facilities_.add("shell_http", CommandThread::worker, [this](const Invocation& call) -> Result<nlohmann::ordered_json> {
    return http_command(call, options_.settings);
  });
}

Result<bool> GtkShell::run() {
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (std::string(g_get_user_data_dir()) + "/" + std::string(kIdentifier)).c_str(),
      "base-cache-directory", (std::string(g_get_user_cache_dir()) + "/" + std::string(kIdentifier)).c_str(),
      nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  std::vector<const char*> languages;
  for (const auto& tag : options_.preferred_languages) languages.push_back(tag.c_str());
  languages.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context_, languages.data());
  register_page_scheme(context_, content_security_policy(options_.settings));

  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kProductName).c_str());
                       webkit_application_info_set_version(info, 0, 5, 0);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
                     }),
                     this);
  }

  register_facilities();
  for (const auto& definition : window_definitions()) {
    if (!definition.create_at_startup) continue;
    auto created = create_window(definition);
    if (!created) return created.error();
  }
  setup_step();
  gtk_main();
  return true;
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const auto main = self->windows_.find("main");
  return main == self->windows_.end() ? nullptr : main->second.view;
}

void GtkShell::setup_step() {
  // Title-bar colouring: the desktop's dark variant for our frames; ignored where unsupported.
  if (windows_.count("main")) {
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
  // Never packaged on Linux, so the scheme is registered for this user on every start.
  register_url_scheme(std::string(kDeepLinkScheme), options_.executable_path);
}

}  // namespace ardeno::gtk
