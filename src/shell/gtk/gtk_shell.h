#pragma once
// The GTK 3 + WebKitGTK backend of the window shell: one GTK window and web view per label,
// all views sharing one web context; each page load gets its own scope.
//
// Threads: construct, run and destroy on the main thread. The worker pool runs the commands
// marked for it and the end hooks of pages (they may join capture threads); everything that
// touches GTK or a view hops back to the main thread first.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/page_scope.h"
#include "glib/glib_util.h"
#include "shell/gtk/hand_over_watch.h"
#include "shell/gtk/weak_view.h"
#include "shell/window_shell.h"

namespace ardeno::gtk {

class GtkShell final : public WindowShell {
 public:
  GtkShell(ShellOptions options, std::shared_ptr<CommandTable> commands);
  ~GtkShell() override;

  // Listens for later copies of the program on the single-instance socket.
  void attach_single_instance(SingleInstance* instance);
  // The toplevel of the window labelled `label`, or null. Main thread.
  GtkWidget* toplevel(const std::string& label) const;

 protected:
  Result<bool> prepare_impl() override;
  Result<bool> create_window_impl(const WindowDefinition& definition, const std::string& start_script) override;
  bool has_window_impl(const std::string& label) const override;
  std::vector<std::string> labels_impl() const override;
  std::vector<WindowRect> monitors_impl() const override;
  Result<bool> window_operation_impl(const std::string& label, const WindowOperation& operation) override;
  void unminimize_impl(const std::string& label) override;
  void evaluate_impl(const std::string& label, const std::string& script) override;
  void set_start_script_impl(const std::string& label, const std::string& script) override;
  void reload_impl(const std::string& label) override;
  void show_crash_message_impl(const std::string& label, const CrashMessage& message) override;
  Result<bool> launch_url_impl(const std::string& url) override;
  void setup_step_impl() override;
  void run_loop_impl() override;
  void quit_impl() override;
  void post_to_main_impl(std::function<void()> fn) override;
  void post_to_worker_impl(std::function<void()> fn) override;
  void post_page_end_impl(std::function<void()> fn) override;
  void pump_until_impl(const std::function<bool()>& done) override;
  void save_dialog_impl(const SaveDialogRequest& request, SaveDialogDone done) override;
  void close_save_dialog_impl() override;

 private:
  // The latest mouse press on a window's page: a move or resize started from the page continues
  // that very press (window managers refuse a grab with a stale time or the wrong button).
  struct Press {
    guint button = 0;
    gdouble x_root = 0, y_root = 0;
    guint32 time = GDK_CURRENT_TIME;
  };

  struct Window {
    GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;
    std::shared_ptr<const WeakView> weak_view;
    PageScopePtr page;  // the page shown now; ended while a navigation replaces it
    Press last_press;
    std::optional<WindowRect> last_bounds;  // the bounds last told to the other windows
  };

  void on_script_message(const std::string& label, JSCValue* value, WebKitScriptMessageReply* reply);
  void end_page(const std::string& label);
  void on_destroyed(const std::string& label);
  void on_configured(const std::string& label);
  // Where a grab of the window starts: the page's latest press with that button, else the pointer now.
  Press grab_start(const Window& window, int button) const;

  static gboolean on_press_event(GtkWidget* view, GdkEventButton* event, gpointer label);
  static gboolean on_configure_event(GtkWidget* window, GdkEvent* event, gpointer label);
  static gboolean on_map_event(GtkWidget* window, GdkEvent* event, gpointer label);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  glib::GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, Window> windows_;
  std::unique_ptr<HandOverWatch> hand_overs_;
  bool main_shown_ = false;
  GThreadPool* workers_ = nullptr;
  // Page ends get threads of their own: they never queue behind commands that wait.
  GThreadPool* page_ends_ = nullptr;
  GtkWidget* crash_message_ = nullptr;  // the host's own message while it is shown
  // The save dialog while it is open (one at a time); see save_dialog.cpp.
  struct SaveDialog {
    glib::GObjectPtr<GtkFileChooserNative> dialog;
    std::vector<GtkFileFilter*> filters;  // owned by the dialog
    std::vector<std::string> extensions;
    SaveDialogDone done;
  };
  std::unique_ptr<SaveDialog> save_dialog_;
  static void on_save_response(GtkNativeDialog* dialog, gint response, gpointer self);
  static void on_save_filter_changed(GObject* dialog, GParamSpec*, gpointer self);
};

}  // namespace ardeno::gtk
