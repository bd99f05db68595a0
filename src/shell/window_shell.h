#pragma once
// The window shell's shared work, independent of the toolkit: the shell's own facilities
// (window operations, events between windows, deep links, the link opener, HTTP), command
// dispatch onto the right thread, the page start record, the window set's rules (the overlay on
// demand; closing the main window ends the program) and an exit that waits for nothing
// unbounded. A platform backend derives from it and supplies the `*_impl` operations.
//
// Threads: everything here runs on the main thread except where a member says otherwise.
// Commands marked for the worker pool run there; their replies hop back to the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_config.h"
#include "app/command_table.h"
#include "app/deep_links.h"
#include "app/os_facts.h"
#include "app/page_scope.h"
#include "app/result.h"
#include "app/save_file.h"
#include "app/single_instance.h"
#include "shell/crash_message.h"
#include "shell/page_crash_limit.h"
#include "shell/window_geometry.h"
#include "shell/window_operation.h"

namespace ardeno {

struct ShellOptions {
  ServiceSettings settings;
  std::vector<std::string> preferred_languages;
  OsFacts os;
  std::optional<std::string> start_link;  // deep link the program was started with
  bool automation = false;                // test-only: allow WebKitWebDriver to drive the program
  std::string executable_path;
  // Whether and how this copy makes itself the handler of ardeno: links (after the first paint).
  LinkHandlerRegistration link_handler = LinkHandlerRegistration::none;
  WriteFile write_file;  // writes a saved file whole (blocks); without one, saving is unavailable
  // Which desktop settings panels exist ("desktop_settings_pages"), handed to the pages at load
  // so that the first screen waits for no command; null when unknown.
  nlohmann::ordered_json settings_pages;
  // Which of the faces the style sheet names first are installed; null when unknown.
  nlohmann::ordered_json installed_faces;
  // Runs once, on the main thread, soon after the main window is first on screen: host work that
  // no first screen needs.
  std::function<void()> after_main_shown;
};

using SaveDialogDone = SaveAnswered;

using CommandReply = std::function<void(const Result<nlohmann::ordered_json>&)>;

class WindowShell {
 public:
  WindowShell(ShellOptions options, std::shared_ptr<CommandTable> commands);
  virtual ~WindowShell() = default;
  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  // Adds overlay_open to the program's command table (it needs the window set).
  void register_window_commands();
  // Creates the start-up windows, runs the message loop until the program ends, then waits for
  // the work still in flight (which the end of every page cuts short).
  Result<bool> run();
  // Ends the program as closing the main window does (run() then returns); on the main thread.
  void end();
  // A later copy of the program handed its arguments over.
  void hand_over(const HandOver& hand_over);
  // The user asked for another try after the shell gave up reloading a crashing page.
  void retry_crashed_page(const std::string& label);
  // Delivers an event to the page of the window labelled `label`; nothing when there is none.
  void send_event(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) {
    emit_to(label, event, payload);
  }

 protected:
  // Runs the named command for a page of the window `label` and replies once, on the main
  // thread. Pages that are already gone, and windows the command is not for, get an error;
  // `channels` resolves the page's channel ids.
  void dispatch(const std::string& label, const std::string& name, nlohmann::ordered_json args, PageScopePtr page,
                ChannelResolver channels, CommandReply reply);
  // A window is gone (its page scope already ended by the backend).
  void window_destroyed(const std::string& label);
  // A window was moved or resized: the other windows hear its new bounds (to remember them).
  void window_moved(const std::string& label, const WindowRect& bounds);
  // The page of `label` went with its web process (a crash, or killed); the backend has ended its
  // scope. The page is loaded again and told so, a few times a minute at most; then the main
  // window shows the host's own message and the subtitle window closes.
  void page_crashed(const std::string& label);
  // A page of `label` has finished loading.
  void page_loaded(const std::string& label);
  // Runs the hooks of an ended page off the main thread (they may join capture threads), never
  // behind commands: a pool full of waiting commands cannot keep an old page's captures running.
  void run_page_end_hooks(PageScope& page);
  enum class PageStart { fresh, after_crash };
  std::string start_script(const std::string& label, PageStart start = PageStart::fresh) const;
  const ShellOptions& options() const { return options_; }

  // The platform backend. All on the main thread unless stated.
  virtual Result<bool> prepare_impl() = 0;  // before any window
  virtual Result<bool> create_window_impl(const WindowDefinition& definition, const std::string& start_script) = 0;
  virtual bool has_window_impl(const std::string& label) const = 0;
  virtual std::vector<std::string> labels_impl() const = 0;
  // The work areas of the monitors there are now, the primary one first.
  virtual std::vector<WindowRect> monitors_impl() const = 0;
  // The window exists when this is called.
  virtual Result<bool> window_operation_impl(const std::string& label, const WindowOperation& operation) = 0;
  virtual void unminimize_impl(const std::string& label) = 0;
  virtual void evaluate_impl(const std::string& label, const std::string& script) = 0;
  // The script every later load of the window's page starts with.
  virtual void set_start_script_impl(const std::string& label, const std::string& script) = 0;
  // Loads the window's own page again (after its web process went).
  virtual void reload_impl(const std::string& label) = 0;
  // Tells the user, without the page, that it kept crashing; offers to retry_crashed_page() or quit.
  virtual void show_crash_message_impl(const std::string& label, const CrashMessage& message) = 0;
  virtual Result<bool> launch_url_impl(const std::string& url) = 0;
  virtual void setup_step_impl() = 0;
  virtual void run_loop_impl() = 0;
  virtual void quit_impl() = 0;
  // Any thread: queue `fn` on the main thread (always queued, in order) or on the worker pool.
  virtual void post_to_main_impl(std::function<void()> fn) = 0;
  virtual void post_to_worker_impl(std::function<void()> fn) = 0;
  // Any thread: run `fn` on a thread of its own kind, which never waits for commands.
  virtual void post_page_end_impl(std::function<void()> fn) = 0;
  // Main thread, after the loop: handle main-thread work until `done` holds.
  virtual void pump_until_impl(const std::function<bool()>& done) = 0;
  // Shows the desktop's save dialog over the main window and calls `done` once with the answer
  // (nullopt when cancelled). A backend without one refuses.
  virtual void save_dialog_impl(const SaveDialogRequest& request, SaveDialogDone done);
  // The program is closing: an open save dialog goes and its `done` gets an error.
  virtual void close_save_dialog_impl() {}

 private:
  void register_facilities();
  void reload_after_crash(const std::string& label);
  Result<nlohmann::ordered_json> window_operation(const Invocation& call);
  Result<nlohmann::ordered_json> open_url(const std::string& url);
  Result<nlohmann::ordered_json> overlay_open(std::optional<WindowRect> bounds);
  void emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload);
  // Worker thread: runs `fn` on the main thread and waits for it, unless the program is closing.
  Result<nlohmann::ordered_json> call_on_main(std::function<Result<nlohmann::ordered_json>()> fn);
  // Main thread: the save command's file write on a worker, answered back on the main thread.
  void write_later(std::string path, std::string content, Replace replace, std::function<void(Result<bool>)> written);

  ShellOptions options_;
  std::shared_ptr<CommandTable> commands_;
  CommandTable facilities_;
  std::atomic<bool> closing_{false};
  // Worker items not yet answered on the main thread; the exit waits for them.
  std::atomic<int> in_flight_{0};
  std::map<std::string, PageCrashLimit> crash_limits_;
  // Windows whose start script still tells the page that it follows a crash.
  std::set<std::string> after_crash_;
};

}  // namespace ardeno
