#pragma once
// The Linux window shell: GTK 3 windows each holding one WebKitWebView, all views sharing one
// web context; pages from the embedded UI; the command channel; the shell's own facilities.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/command_table.h"
#include "app/os_facts.h"
#include "app/result.h"
#include "app/single_instance.h"

namespace ardeno::gtk {

struct ShellOptions {
  ServiceSettings settings;
  std::vector<std::string> preferred_languages;
  OsFacts os;
  std::optional<std::string> start_link;  // deep link the program was started with
  bool automation = false;                // test-only: allow WebKitWebDriver to drive the program
  std::string executable_path;
};

class GtkShell {
 public:
  GtkShell(ShellOptions options, std::shared_ptr<CommandTable> commands);
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Adds overlay_open to the command table (it needs the window set).
  void register_window_commands();
  // Listens for later copies of the program on the single-instance socket.
  void attach_single_instance(SingleInstance* instance);
  // Creates the start-up windows, runs the setup step and the message loop until the last
  // window is gone.
  Result<bool> run();

 private:
  struct Window {
    GtkWidget* window = nullptr;  // owned by GTK's toplevel list until destroyed
    WebKitWebView* view = nullptr;
  };

  Result<bool> create_window(const WindowDefinition& definition);
  WebKitWebView* make_view(const WindowDefinition& definition);
  void on_window_destroyed(const std::string& label);
  void on_second_instance(const HandOver& hand_over);
  void setup_step();

  void on_script_message(WebKitWebView* view, JSCValue* value, WebKitScriptMessageReply* reply);
  void register_facilities();
  Result<nlohmann::ordered_json> window_operation(const Invocation& call);
  Result<nlohmann::ordered_json> open_url(const std::string& url);
  Result<nlohmann::ordered_json> overlay_open();
  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload);
  std::string init_script(const std::string& label) const;

  static gboolean on_hand_over_ready(gint fd, GIOCondition condition, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  ShellOptions options_;
  std::shared_ptr<CommandTable> commands_;
  CommandTable facilities_;  // the shell's own facilities (windows, events, links, HTTP)
  WebKitWebContext* context_ = nullptr;  // owned
  std::map<std::string, Window> windows_;
  SingleInstance* instance_ = nullptr;
  guint instance_watch_ = 0;
  GThreadPool* workers_ = nullptr;
};

}  // namespace ardeno::gtk
