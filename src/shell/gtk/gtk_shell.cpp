// GTK backend: window creation and destruction, page scopes, the loop and the thread hops.
#include "shell/gtk/gtk_shell.h"

#include <utility>

#include "app/deep_links.h"
#include "app/start_trace.h"
#include "app/version.h"
#include "shell/gtk/page_scheme.h"
#include "shell/gtk/scheme_registration.h"
#include "shell/gtk/web_view_factory.h"

namespace ardeno::gtk {

namespace {

// Boxes a job so it can travel through GThreadPool as a gpointer; the pool's run function owns and
// deletes it.
struct WorkItem {
  std::function<void()> run;
};

// Scales 0–255 channels to GDK's 0–1 range, e.g. {255, 128, 0, 255} becomes {1.0, 0.502, 0.0,
// 1.0}.
GdkRGBA to_gdk(const Rgba& colour) {
  return GdkRGBA{colour.r / 255.0, colour.g / 255.0, colour.b / 255.0, colour.a / 255.0};
}

}  // namespace

GtkShell::GtkShell(ShellOptions options, std::shared_ptr<CommandTable> commands)
    : WindowShell(std::move(options), std::move(commands)) {
  const GFunc run = [](gpointer data, gpointer) {
    // The unique_ptr deletes the item after run() returns, and also if it throws.
    std::unique_ptr<WorkItem> item(static_cast<WorkItem*>(data));
    item->run();
  };
  // Workers share at most four threads. Page-end jobs get an unbounded, non-exclusive pool of
  // their own, so they never wait behind the four-thread cap.
  workers_ = g_thread_pool_new(run, nullptr, 4, FALSE, nullptr);
  page_ends_ = g_thread_pool_new(run, nullptr, -1, FALSE, nullptr);
}

GtkShell::~GtkShell() {
  // Handlers whose data is `this` are disconnected first, so destroying the dialog cannot call
  // back into a shell that is being torn down.
  if (crash_message_) {
    g_signal_handlers_disconnect_by_data(crash_message_, this);
    gtk_widget_destroy(crash_message_);
  }
  // The hand-over watch calls into `this`, so it goes before anything it might reach.
  hand_overs_.reset();
  close_save_dialog_impl();
  for (auto& [label, window] : windows_) {
    // Each open window's current page gets its end hooks here, since no destroy signal will arrive
    // for it.
    if (window.page) run_page_end_hooks(*window.page);
  }
  // Work still queued here is only page-end hooks and replies nobody waits for.
  if (workers_) g_thread_pool_free(workers_, FALSE, TRUE);
  if (page_ends_) g_thread_pool_free(page_ends_, FALSE, TRUE);
}

void GtkShell::attach_single_instance(SingleInstance* instance) {
  // The callback captures `this`; the destructor resets the watch before anything else it could
  // touch.
  hand_overs_ = std::make_unique<HandOverWatch>(*instance, [this](const HandOver& given) { hand_over(given); });
}

Result<bool> GtkShell::prepare_impl() {
  context_ = make_web_context(options().settings, options().preferred_languages);
  // With automation on, each session started by a driver is given the product's name and version.
  // Its request for a new view is answered with the main window's view.
  if (options().automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                       WebKitApplicationInfo* info = webkit_application_info_new();
                       webkit_application_info_set_name(info, std::string(kProductName).c_str());
                       webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
                       webkit_automation_session_set_application_info(session, info);
                       webkit_application_info_unref(info);
                       g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
                     }),
                     this);
  }
  return true;
}

// Returns null when no window labelled "main" exists.
WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  const auto main = self->windows_.find("main");
  return main == self->windows_.end() ? nullptr : main->second.view;
}

Result<bool> GtkShell::create_window_impl(const WindowDefinition& definition, const std::string& start_script) {
  // A duplicate label is refused before any view or window is made.
  if (windows_.count(definition.label))
    return make_error("a window labelled `" + definition.label + "` already exists");
  const std::string label = definition.label;
  // Every callback captures the label by value and looks the window up again, because the entry
  // may already have been erased.
  ViewEvents events{
      .on_message = [this, label](WebKitWebView*, JSCValue* value,
                                  WebKitScriptMessageReply* reply) { on_script_message(label, value, reply); },
      .on_load_started = [this, label] { end_page(label); },
      .on_load_committed =
          [this, label] {
            start_trace_mark("page committed " + label);
            // The previous page's hooks run first; only then does the committed page get a fresh
            // scope. From load start to commit `page` stays null, which on_script_message treats
            // as an ended scope.
            end_page(label);
            if (auto found = windows_.find(label); found != windows_.end())
              found->second.page = std::make_shared<PageScope>();
          },
      .on_load_finished = [this, label] { page_loaded(label); },
      // The page is gone with its process: its captures stop now, not when a new page commits.
      .on_web_process_terminated =
          [this, label] {
            end_page(label);
            page_crashed(label);
          },
  };
  // Every window is reachable by the driver, so tests can read the subtitle window too.
  const bool automated = options().automation;
  const auto clipboard = definition.script_clipboard ? ClipboardAccess::script : ClipboardAccess::user_only;
  WebKitWebView* view =
      make_web_view(context_.get(), start_script, automated, options().automation, clipboard, std::move(events));
  // Transparency wins over a background colour when both are set.
  if (definition.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (definition.background) {
    const GdkRGBA colour = to_gdk(*definition.background);
    webkit_web_view_set_background_color(view, &colour);
  }
  // Loading first: the page's process starts while the window is made, which took the first
  // window 20-30 ms (the theme's style sheets).
  webkit_web_view_load_uri(view, page_url(definition.page).c_str());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window);
  gtk_window_set_title(gtk_window, definition.title.c_str());
  gtk_window_set_default_size(gtk_window, definition.width, definition.height);
  // Only the minimum size is hinted; fields left at zero impose nothing.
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
  gtk_window_set_skip_taskbar_hint(gtk_window, definition.skip_taskbar);
  gtk_window_set_skip_pager_hint(gtk_window, definition.skip_taskbar);
  if (definition.position) gtk_window_move(gtk_window, definition.position->first, definition.position->second);
  // Without an RGBA visual on the screen, the window is still app-paintable but has no alpha
  // channel.
  if (definition.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
  }

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  // Heap copy of the label owned by the signal closure; the destroy-notify deletes it when the
  // handler is dropped with the window.
  auto* bound_label = new std::string(label);
  g_signal_connect_data(
      window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(widget), "ardeno-shell"));
        self->on_destroyed(*static_cast<std::string*>(data));
      }),
      bound_label, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
  // The shell is found through object data rather than captured, so every handler here reads the
  // same pointer.
  g_object_set_data(G_OBJECT(window), "ardeno-shell", this);
  // Label strings freed with the window, like the destroy handler's.
  const auto free_label = [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); };
  g_signal_connect_data(view, "button-press-event", G_CALLBACK(on_press_event), new std::string(label), free_label,
                        GConnectFlags(0));
  g_signal_connect_data(window, "configure-event", G_CALLBACK(on_configure_event), new std::string(label), free_label,
                        GConnectFlags(0));

  g_signal_connect_data(window, "map-event", G_CALLBACK(on_map_event), new std::string(label), free_label,
                        GConnectFlags(0));
  // A window starts with no page scope; one appears only at its first load commit.
  windows_[label] = Window{window, view, std::make_shared<const WeakView>(view), nullptr, Press{}, std::nullopt};
  // Process-wide, not per shell: only the first window ever created schedules the low-priority
  // warm-up.
  static bool warmed = false;
  if (!std::exchange(warmed, true))
    g_idle_add_full(
        G_PRIORITY_LOW,
        +[](gpointer) {
          warm_up_script_messages();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
  // Realised but unmapped: the window exists for the page and for lookups before it is shown.
  gtk_widget_realize(window);
  if (definition.visible) gtk_widget_show(window);
  return true;
}

// Idempotent: with no window or no current scope, nothing runs, so load-start, commit, crash and
// destroy may all call it in turn.
void GtkShell::end_page(const std::string& label) {
  const auto found = windows_.find(label);
  if (found == windows_.end() || !found->second.page) return;
  run_page_end_hooks(*found->second.page);
  found->second.page.reset();
}

void GtkShell::on_destroyed(const std::string& label) {
  // The page is ended before the entry is erased, because end_page finds the scope through
  // windows_.
  end_page(label);
  windows_.erase(label);
  window_destroyed(label);
}

gboolean GtkShell::on_press_event(GtkWidget* view, GdkEventButton* event, gpointer label) {
  auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(view)), "ardeno-shell"));
  // Only single presses are recorded; GDK's double- and triple-press events are skipped.
  if (!self || event->type != GDK_BUTTON_PRESS) return FALSE;
  if (auto found = self->windows_.find(*static_cast<std::string*>(label)); found != self->windows_.end())
    found->second.last_press = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page still gets the press
}

gboolean GtkShell::on_map_event(GtkWidget* window, GdkEvent*, gpointer label) {
  const auto& name = *static_cast<std::string*>(label);
  start_trace_mark("window mapped " + name);
  auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(window), "ardeno-shell"));
  // Every map is traced, but the idle work runs once, on the first map of "main".
  if (!self || name != "main" || self->main_shown_) return FALSE;
  self->main_shown_ = true;
  // From an idle callback, so that the window's first frame goes out before the work.
  g_idle_add_full(
      G_PRIORITY_LOW,
      +[](gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        // xdg-mime is a script that starts a dozen processes: on a small machine they would
        // compete with the web process for the first paint.
        register_url_scheme(std::string(kDeepLinkScheme), shell->options().executable_path,
                            shell->options().link_handler);
        if (shell->options().after_main_shown) shell->options().after_main_shown();
        return G_SOURCE_REMOVE;
      },
      self, nullptr);
  return FALSE;
}

gboolean GtkShell::on_configure_event(GtkWidget* window, GdkEvent*, gpointer label) {
  if (auto* self = static_cast<GtkShell*>(g_object_get_data(G_OBJECT(window), "ardeno-shell")))
    self->on_configured(*static_cast<std::string*>(label));
  return FALSE;
}

void GtkShell::on_configured(const std::string& label) {
  const auto found = windows_.find(label);
  // Hidden windows report nothing; their configure events are dropped.
  if (found == windows_.end() || !gtk_widget_get_visible(found->second.window)) return;
  GtkWindow* window = GTK_WINDOW(found->second.window);
  WindowRect bounds;
  gtk_window_get_position(window, &bounds.x, &bounds.y);
  gtk_window_get_size(window, &bounds.width, &bounds.height);
  // Restacking and focus changes configure the window too; only real changes are news.
  if (found->second.last_bounds == bounds) return;
  found->second.last_bounds = bounds;
  window_moved(label, bounds);
}

// Work areas, which exclude panels, with the primary monitor first. Example: monitors A, B
// (primary), C give [B, A, C]. Without a primary, GDK's order stays.
std::vector<WindowRect> GtkShell::monitors_impl() const {
  std::vector<WindowRect> areas;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    const WindowRect rect{area.x, area.y, area.width, area.height};
    if (monitor == primary)
      areas.insert(areas.begin(), rect);
    else
      areas.push_back(rect);
  }
  return areas;
}

bool GtkShell::has_window_impl(const std::string& label) const { return windows_.count(label) > 0; }

GtkWidget* GtkShell::toplevel(const std::string& label) const {
  const auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.window;
}

std::vector<std::string> GtkShell::labels_impl() const {
  std::vector<std::string> labels;
  for (const auto& entry : windows_) labels.push_back(entry.first);
  return labels;
}

void GtkShell::set_start_script_impl(const std::string& label, const std::string& script) {
  if (const auto found = windows_.find(label); found != windows_.end()) set_start_script(found->second.view, script);
}

// Loads the page named in the window's definition, not the view's current URI. Nothing happens
// when either the window or its definition is missing.
void GtkShell::reload_impl(const std::string& label) {
  const auto found = windows_.find(label);
  const WindowDefinition* definition = find_window_definition(label);
  if (found == windows_.end() || !definition) return;
  webkit_web_view_load_uri(found->second.view, page_url(definition->page).c_str());
}

void GtkShell::show_crash_message_impl(const std::string& label, const CrashMessage& message) {
  const auto found = windows_.find(label);
  // Only one crash dialog exists at a time; a crash in any window while it is up is ignored.
  if (found == windows_.end() || crash_message_) return;
  enum Response { kRetry = 1, kClose = 2 };
  GtkWidget* dialog =
      gtk_message_dialog_new(GTK_WINDOW(found->second.window), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_NONE, "%s", std::string(message.title).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", std::string(message.body).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(message.close).c_str(), kClose);
  gtk_dialog_add_button(GTK_DIALOG(dialog), std::string(message.retry).c_str(), kRetry);
  // Retry is the default, so Enter reloads the page.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kRetry);
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
  gtk_window_set_role(GTK_WINDOW(dialog), "crash-message");
  g_object_set_data_full(G_OBJECT(dialog), "ardeno-label", new std::string(label),
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                     auto* self = static_cast<GtkShell*>(data);
                     // The label is copied before the dialog is destroyed, because destroying it
                     // frees the attached string.
                     const std::string label =
                         *static_cast<std::string*>(g_object_get_data(G_OBJECT(dialog), "ardeno-label"));
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     if (response == kRetry) {
                       self->retry_crashed_page(label);
                     } else if (auto found = self->windows_.find(label); found != self->windows_.end()) {
                       gtk_widget_destroy(found->second.window);  // the main window: the program ends
                     }
                   }),
                   this);
  g_signal_connect(
      dialog, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<GtkShell*>(data)->crash_message_ = nullptr; }), this);
  crash_message_ = dialog;
  // The window is shown in case it was hidden, so the dialog has a visible parent.
  gtk_widget_show(found->second.window);
  gtk_widget_show(dialog);
}

void GtkShell::evaluate_impl(const std::string& label, const std::string& script) {
  const auto found = windows_.find(label);
  if (found == windows_.end()) return;
  // No callback is given, so any result or script error is dropped.
  webkit_web_view_evaluate_javascript(found->second.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// The link scheme is registered (by installed and packaged copies, when not already theirs) only
// once the main window is shown: see on_map_event.
void GtkShell::setup_step_impl() {
  // Title-bar colouring: the desktop's dark variant for our frames; ignored where unsupported.
  if (windows_.count("main")) {
    // The dark-variant preference is set only once a main window exists.
    if (GtkSettings* settings = gtk_settings_get_default())
      g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
}

void GtkShell::run_loop_impl() { gtk_main(); }

void GtkShell::quit_impl() {
  // gtk_main_quit is only called while a gtk_main loop is running.
  if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::post_to_main_impl(std::function<void()> fn) { glib::post_to_main(std::move(fn)); }

void GtkShell::post_to_worker_impl(std::function<void()> fn) {
  // The WorkItem is deleted by the pool's run function once the job has run.
  g_thread_pool_push(workers_, new WorkItem{std::move(fn)}, nullptr);
}

void GtkShell::post_page_end_impl(std::function<void()> fn) {
  g_thread_pool_push(page_ends_, new WorkItem{std::move(fn)}, nullptr);
}

// Blocks on each iteration until some source dispatches, so `done` must turn true through events
// handled on this context.
void GtkShell::pump_until_impl(const std::function<bool()>& done) {
  while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace ardeno::gtk
