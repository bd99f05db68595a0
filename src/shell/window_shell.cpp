// The toolkit-independent half of the window shell.
#include "shell/window_shell.h"

#include <chrono>
#include <future>
#include <utility>

#include "app/deep_links.h"
#include "app/link_policy.h"
#include "app/start_trace.h"
#include "net/http_command.h"
#include "shell/page_script.h"

namespace ardeno {

namespace {

constexpr const char* kDeepLinkEvent = "deep-link://new-url";
constexpr const char* kDestroyedEvent = "window://destroyed";
constexpr const char* kGeometryEvent = "window://geometry";
constexpr const char* kMainWindow = "main";
constexpr const char* kOverlayWindow = "overlay";
constexpr const char* kClosing = "the program is closing";
// How often a worker waiting for the main thread looks whether the program is closing.
constexpr std::chrono::milliseconds kClosingPoll{20};

}  // namespace

WindowShell::WindowShell(ShellOptions options, std::shared_ptr<CommandTable> commands)
    : options_(std::move(options)), commands_(std::move(commands)) {}

// The command runs on a worker, where the bounds are parsed. The window itself is made on the main
// thread through call_on_main, which blocks this worker until the main thread answers or the
// program starts closing.
void WindowShell::register_window_commands() {
  commands_->add("overlay_open", CommandThread::worker,
                 [this](const Invocation& call) -> Result<nlohmann::ordered_json> {
                   // Optional: where the user left the window last time.
                   std::optional<WindowRect> bounds;
                   // A "bounds" of null parses to an empty optional, the same as leaving it out. A
                   // malformed value is refused with the parser's message.
                   if (call.args().contains("bounds")) {
                     auto raw = call.value_arg("bounds");
                     if (!raw) return raw.error();
                     auto rect = window_rect_from_json(&raw.value());
                     if (!rect) return call.argument_error("bounds", rect.error().text);
                     bounds = rect.value();
                   }
                   return call_on_main([this, bounds] { return overlay_open(bounds); });
                 });
}

Result<bool> WindowShell::run() {
  // Facilities are registered after prepare_impl and before any window exists, so a page's first
  // commands already find them.
  auto prepared = prepare_impl();
  if (!prepared) return prepared;
  register_facilities();
  for (const auto& definition : window_definitions()) {
    if (!definition.create_at_startup) continue;
    auto created = create_window_impl(definition, start_script(definition.label));
    // A window that cannot be created ends run with that error before the main loop starts.
    if (!created) return created;
    start_trace_mark("window created " + definition.label);
  }
  setup_step_impl();
  run_loop_impl();
  // Every page has ended by now, which cuts HTTP transfers short and stops captures; what is
  // left in flight answers within moments once no dialog waits for the user.
  closing_.store(true);
  close_save_dialog_impl();
  // in_flight_ counts deferred and worker commands and page-end hooks still to come back. The main
  // thread keeps being served until all have.
  pump_until_impl([this] { return in_flight_.load() == 0; });
  return true;
}

void WindowShell::end() {
  // With a main window, ending goes through closing it rather than quitting directly. quit_impl is
  // called here only when there is none.
  if (has_window_impl(kMainWindow))
    window_operation_impl(kMainWindow, WindowOperation{kMainWindow, WindowOp::close});
  else
    quit_impl();
}

void WindowShell::hand_over(const HandOver& hand_over) {
  // The link event goes out even without a main window, in which case emit_to drops it.
  if (auto link = deep_link_from_args(hand_over.argv, kDeepLinkScheme))
    emit_to(kMainWindow, kDeepLinkEvent, nlohmann::ordered_json::array({*link}));
  if (!has_window_impl(kMainWindow)) return;
  // Unminimize, show and focus, in that order, bring an existing main window to the front.
  unminimize_impl(kMainWindow);
  window_operation_impl(kMainWindow, WindowOperation{kMainWindow, WindowOp::show});
  window_operation_impl(kMainWindow, WindowOperation{kMainWindow, WindowOp::focus});
}

void WindowShell::dispatch(const std::string& label, const std::string& name, nlohmann::ordered_json args,
                           PageScopePtr page, ChannelResolver channels, CommandReply reply) {
  // An ended page or a closing program gets an error reply at once, and nothing is queued.
  if (!page->alive() || closing_.load()) {
    reply(make_error(kClosing));
    return;
  }
  if (start_trace_enabled()) start_trace_mark("command " + name);
  // Shell facilities are looked up first, so one of them shadows a command of the same name in
  // commands_.
  const Command* command = facilities_.find(name);
  if (!command) command = commands_->find(name);
  if (!command) {
    reply(make_error(std::string(kNotFound)));
    return;
  }
  if (!command->allowed_in(label)) {
    reply(make_error("command `" + name + "` is not allowed in the window `" + label + "`"));
    return;
  }
  // The invocation is shared because the deferred and worker paths use it after dispatch has
  // returned.
  auto invocation = std::make_shared<Invocation>(name, std::move(args), std::move(channels), std::move(page));
  // Main-thread commands run right here and reply before dispatch returns.
  if (command->thread == CommandThread::main) {
    reply(command->run(*invocation));
    return;
  }
  if (command->thread == CommandThread::main_deferred) {
    // The count goes up before run_later and down only after the reply, so run() keeps pumping
    // until this command has answered.
    in_flight_.fetch_add(1);
    // Answered later, on the main thread; the invocation stays alive until then.
    command->run_later(*invocation,
                       [this, invocation, reply = std::move(reply)](Result<nlohmann::ordered_json> result) {
                         reply(result);
                         in_flight_.fetch_sub(1);
                       });
    return;
  }
  in_flight_.fetch_add(1);
  // run is copied into the task, so the worker does not reach back into the Command. The result
  // crosses to the main thread, where the reply is sent and the count dropped.
  post_to_worker_impl([this, run = command->run, invocation, reply = std::move(reply)]() mutable {
    auto result = std::make_shared<Result<nlohmann::ordered_json>>(run(*invocation));
    post_to_main_impl([this, result, reply = std::move(reply)] {
      reply(*result);
      in_flight_.fetch_sub(1);
    });
  });
}

Result<nlohmann::ordered_json> WindowShell::call_on_main(std::function<Result<nlohmann::ordered_json>()> fn) {
  // The posted closure and this worker share the task. This worker's own reference keeps it alive,
  // so a dropped task never makes the future ready, and the closing check below ends the wait.
  auto task = std::make_shared<std::packaged_task<Result<nlohmann::ordered_json>()>>(std::move(fn));
  auto answer = task->get_future();
  post_to_main_impl([this, task] {
    if (closing_.load()) return;  // dropped: the waiting worker gives up on its own
    (*task)();
  });
  // The future is polled every kClosingPoll rather than waited on outright, so the worker notices
  // shutdown within one interval even if the task never runs.
  while (answer.wait_for(kClosingPoll) != std::future_status::ready) {
    if (closing_.load()) return make_error(kClosing);
  }
  return answer.get();
}

void WindowShell::write_later(std::string path, std::string content, Replace replace,
                              std::function<void(Result<bool>)> written) {
  // The file is written on a worker, and written is called back on the main thread.
  post_to_worker_impl(
      [this, path = std::move(path), content = std::move(content), replace, written = std::move(written)]() mutable {
        auto result = std::make_shared<Result<bool>>(options_.write_file(path, content, replace));
        post_to_main_impl([result, written = std::move(written)] { written(*result); });
      });
}

void WindowShell::save_dialog_impl(const SaveDialogRequest&, SaveDialogDone done) {
  // Every request is answered with an error at once, and no dialog is shown.
  done(make_error("saving files is not available"));
}

void WindowShell::window_destroyed(const std::string& label) {
  // A new window with the same label starts with no crash count and no pending after-crash script.
  crash_limits_.erase(label);
  after_crash_.erase(label);
  if (label == kMainWindow) {
    // The overlay only mirrors the main window: with the main window gone, the program ends.
    for (const auto& other : labels_impl()) window_operation_impl(other, WindowOperation{other, WindowOp::close});
    quit_impl();
    return;
  }
  // Each remaining page hears which window went. The program ends once no labelled window is left.
  for (const auto& other : labels_impl()) evaluate_impl(other, event_script(kDestroyedEvent, {{"label", label}}));
  if (labels_impl().empty()) quit_impl();
}

void WindowShell::run_page_end_hooks(PageScope& page) {
  // page.end() hands over the page's end hooks, which run through post_page_end_impl. in_flight_
  // covers them until the main thread hears they have all run.
  auto hooks = page.end();
  if (hooks.empty()) return;
  in_flight_.fetch_add(1);
  post_page_end_impl([this, hooks = std::move(hooks)] {
    for (const auto& hook : hooks) hook();
    post_to_main_impl([this] { in_flight_.fetch_sub(1); });
  });
}

void WindowShell::page_crashed(const std::string& label) {
  if (closing_.load() || !has_window_impl(label)) return;
  // operator[] creates a limit on a label's first crash. With kReloads at 3 per 60 seconds, the
  // first three crashes within a minute reload, and a fourth falls through to the lines below.
  if (crash_limits_[label].allow_reload(PageCrashLimit::Clock::now())) {
    reload_after_crash(label);
    return;
  }
  // The subtitle window only mirrors the main one: without its page it simply goes.
  if (label != kMainWindow) {
    window_operation_impl(label, WindowOperation{label, WindowOp::close});
    return;
  }
  // The main window is not closed or reloaded again; it shows a message in the preferred languages
  // instead.
  show_crash_message_impl(label, crash_message(options_.preferred_languages));
}

void WindowShell::retry_crashed_page(const std::string& label) {
  if (closing_.load() || !has_window_impl(label)) return;
  auto& limit = crash_limits_[label];
  // After reset, the retry is recorded as the first reload of a new window, so two more crashes
  // within a minute still reload on their own. The retry itself reloads whatever the limit said
  // before.
  limit.reset();
  limit.allow_reload(PageCrashLimit::Clock::now());
  reload_after_crash(label);
}

void WindowShell::reload_after_crash(const std::string& label) {
  // The after-crash script must be set before reload_impl so that the reloaded page sees
  // after_crash. The label in after_crash_ tells page_loaded to restore the plain script.
  set_start_script_impl(label, start_script(label, PageStart::after_crash));
  after_crash_.insert(label);
  reload_impl(label);
}

void WindowShell::page_loaded(const std::string& label) {
  // Only the first page after the crash is told; a later reload (a language change) is not.
  if (after_crash_.erase(label) > 0) set_start_script_impl(label, start_script(label));
}

std::string WindowShell::start_script(const std::string& label, PageStart start) const {
  const auto& s = options_.settings;
  // This object is everything the page reads at start. Object.freeze keeps the page from changing
  // its copy.
  nlohmann::ordered_json init = {
      {"label", label},
      {"os", to_json(options_.os)},
      {"languages", options_.preferred_languages},
      {"app", {{"name", kProductName}, {"version", kVersion}, {"identifier", kIdentifier}, {"edition", kEdition}}},
      {"config",
       {{"stt_url", s.stt_url},
        {"tts_url", s.tts_url},
        {"service_url", s.service_url},
        {"update_url", s.update_url},
        {"web_host", s.web_host},
        {"speech_engine", s.speech_engine},
        {"offline_targets", s.offline_targets}}},
  };
  // online_speech and local_engine_missing are added only when set, so otherwise the page finds
  // the keys absent rather than empty.
  if (s.online_speech) {
    init["config"]["online_speech"] = {{"stt_url", s.online_speech->stt_url},
                                       {"tts_url", s.online_speech->tts_url},
                                       {"service_url", s.online_speech->service_url}};
  }
  if (!s.local_engine_missing.empty()) init["config"]["local_engine_missing"] = s.local_engine_missing;
  // What the page would otherwise ask for one command at a time before its first render.
  init["start_links"] = options_.start_link ? nlohmann::ordered_json::array({*options_.start_link}) : nullptr;
  if (!options_.settings_pages.is_null()) init["settings_pages"] = options_.settings_pages;
  if (!options_.installed_faces.is_null()) init["installed_faces"] = options_.installed_faces;
  if (start_trace_enabled()) init["trace_start"] = true;
  // The key is set only for a reload after a crash; a normal start leaves it out.
  if (start == PageStart::after_crash) init["after_crash"] = true;
  // A start link need not be UTF-8: js_value replaces what is not.
  return "window.__ARDENO__=Object.freeze(" + js_value(init) + ");";
}

void WindowShell::window_moved(const std::string& label, const WindowRect& bounds) {
  auto payload = to_json(bounds);
  payload["label"] = label;
  const auto script = event_script(kGeometryEvent, payload);
  // Every window except the one that moved is told of the new bounds.
  for (const auto& other : labels_impl()) {
    if (other != label) evaluate_impl(other, script);
  }
}

Result<nlohmann::ordered_json> WindowShell::overlay_open(std::optional<WindowRect> bounds) {
  // An existing overlay is only shown again, and bounds are ignored in that case.
  if (has_window_impl(kOverlayWindow)) {
    auto shown = window_operation_impl(kOverlayWindow, WindowOperation{kOverlayWindow, WindowOp::show});
    if (!shown) return shown.error();
    return nlohmann::ordered_json();
  }
  const WindowDefinition* definition = find_window_definition(kOverlayWindow);
  if (!definition) return make_error("overlay window is not configured");
  // The definition is copied, so the placement changes only this window and not the stored
  // definition.
  WindowDefinition placed = *definition;
  if (bounds) {
    // The screen layout may have changed since: the window comes back onto a monitor there is.
    const auto rect = place_on_monitors(*bounds, monitors_impl(), {definition->min_width, definition->min_height});
    placed.width = rect.width;
    placed.height = rect.height;
    placed.position = std::pair{rect.x, rect.y};
  }
  auto created = create_window_impl(placed, start_script(placed.label));
  if (!created) return created.error();
  return nlohmann::ordered_json();
}

Result<nlohmann::ordered_json> WindowShell::window_operation(const Invocation& call) {
  auto operation = parse_window_operation(call);
  if (!operation) return operation.error();
  const bool exists = has_window_impl(operation.value().label);
  // exists is answered for any label and never fails; every other operation needs the window to
  // exist.
  if (operation.value().op == WindowOp::exists) return nlohmann::ordered_json(exists);
  if (!exists) return make_error("window not found: " + operation.value().label);
  auto done = window_operation_impl(operation.value().label, operation.value());
  if (!done) return done.error();
  return nlohmann::ordered_json();
}

Result<nlohmann::ordered_json> WindowShell::open_url(const std::string& url) {
  // A link is checked with opener_allows before anything is launched.
  if (!opener_allows(url)) return make_error("not allowed to open this link: " + url);
  auto opened = launch_url_impl(url);
  if (!opened) return opened.error();
  return nlohmann::ordered_json();
}

void WindowShell::emit_to(const std::string& label, const std::string& event, const nlohmann::ordered_json& payload) {
  // If the window is missing, the event is dropped without an error.
  if (has_window_impl(label)) evaluate_impl(label, event_script(event, payload));
}

void WindowShell::register_facilities() {
  // The subtitle window's page moves, resizes and closes its window and talks to the main page;
  // nothing else.
  const WindowLabels both = {kMainWindow, kOverlayWindow};
  // Only shell_window and shell_emit_to carry the label list here; the other facilities are added
  // without one.
  facilities_.add(
      "shell_window", CommandThread::main, [this](const Invocation& call) { return window_operation(call); }, both);
  facilities_.add(
      "shell_emit_to", CommandThread::main,
      [this](const Invocation& call) -> Result<nlohmann::ordered_json> {
        auto label = call.string_arg("label");
        if (!label) return label.error();
        auto event = call.string_arg("event");
        if (!event) return event.error();
        auto payload = call.value_arg("payload");
        // A missing or unreadable payload is sent as null instead of failing the call.
        emit_to(label.value(), event.value(), payload ? payload.value() : nlohmann::ordered_json());
        return nlohmann::ordered_json();
      },
      both);
  facilities_.add("shell_deep_links_current", CommandThread::main,
                  [this](const Invocation&) -> Result<nlohmann::ordered_json> {
                    // With no start link the answer is null, not an empty array.
                    if (!options_.start_link) return nlohmann::ordered_json();
                    return nlohmann::ordered_json::array({*options_.start_link});
                  });
  facilities_.add("shell_open_url", CommandThread::main,
                  [this](const Invocation& call) -> Result<nlohmann::ordered_json> {
                    auto url = call.string_arg("url");
                    if (!url) return url.error();
                    return open_url(url.value());
                  });
  // HTTP runs on a worker, with the settings this shell was given.
  facilities_.add("shell_http", CommandThread::worker,
                  [this](const Invocation& call) { return http_command(call, options_.settings); });
  // Holds no thread while the dialog is open; the file is written on a worker.
  facilities_.add_deferred("shell_save_file", [this](const Invocation& call, CommandDone done) {
    // With no write_file function the command fails before any dialog opens.
    if (!options_.write_file) return done(make_error("saving files is not available"));
    save_file_command(
        call,
        [this](const SaveDialogRequest& request, SaveAnswered answered) {
          // No dialog is opened once the program is closing.
          if (closing_.load()) return answered(make_error(kClosing));
          save_dialog_impl(request, std::move(answered));
        },
        [this](std::string path, std::string content, Replace replace, std::function<void(Result<bool>)> written) {
          write_later(std::move(path), std::move(content), replace, std::move(written));
        },
        std::move(done));
  });
}

}  // namespace ardeno
