// The window shell's shared rules against a scripted backend: the window set, dispatch onto
// threads, page ends, and an exit that waits for nothing unbounded.
#include "shell/window_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace ardeno {
namespace {

using json = nlohmann::ordered_json;

// Implements every backend hook by recording the call in a public member. Main-thread work only
// queues and runs when run_main_queue or pump_until_impl drains it. Worker work runs on at most
// kPoolThreads threads, and the rest waits in order.
class ScriptedShell final : public WindowShell {
 public:
  explicit ScriptedShell(std::shared_ptr<CommandTable> commands, ShellOptions options = {})
      : WindowShell(std::move(options), std::move(commands)) {}
  // Blocked commands are released first so their workers can finish. The loop repeats until a pass
  // collects no thread, which also joins threads that were started while earlier ones were being
  // joined.
  ~ScriptedShell() override {
    release_workers();
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(workers_);
        for (auto& t : page_end_threads_) threads.push_back(std::move(t));
        page_end_threads_.clear();
      }
      if (threads.empty()) break;
      // The join happens outside the lock, since each worker takes mutex_ between jobs and would
      // otherwise never end.
      for (auto& thread : threads) thread.join();
    }
  }

  // Like the real pool: a few threads, and work beyond them waits for one to come free.
  static constexpr int kPoolThreads = 4;
  // Commands that block (a service that hangs) wait here until the test releases them.
  void block_workers_until_released() {
    std::lock_guard lock(gate_mutex_);
    blocking_ = true;
  }
  void release_workers() {
    std::lock_guard lock(gate_mutex_);
    blocking_ = false;
    gate_.notify_all();
  }
  // Called by a command on a worker thread; it returns at once when blocking is off.
  void wait_while_blocked() {
    std::unique_lock lock(gate_mutex_);
    gate_.wait(lock, [this] { return !blocking_; });
  }

  std::vector<std::string> windows;
  std::vector<WindowDefinition> created;
  std::vector<std::string> start_scripts;
  std::vector<WindowRect> monitors;
  std::vector<std::pair<std::string, std::string>> evaluated;  // label, script
  std::map<std::string, std::string> start_script_now;         // label → the script later loads start with
  std::vector<std::string> reloads;
  std::vector<std::pair<std::string, CrashMessage>> crash_messages;
  std::vector<SaveDialogRequest> dialogs;
  SaveDialogDone pending_dialog;  // answered by the test
  int quits = 0;
  // Run by run_loop_impl as the event loop's whole body; the default returns at once, so run()
  // goes straight to its exit.
  std::function<void()> loop = [] {};

  using WindowShell::dispatch;
  using WindowShell::page_crashed;
  using WindowShell::page_loaded;
  using WindowShell::run_page_end_hooks;
  using WindowShell::window_moved;
  // The label leaves the recorded set before the base class hears of the close, so has_window_impl
  // already reports it gone.
  void destroy(const std::string& label) {
    std::erase(windows, label);
    window_destroyed(label);
  }
  // Runs what was queued for the main thread so far.
  void run_main_queue() {
    // Jobs are taken one at a time and run without the lock, so a job may queue more main-thread
    // work, which this same loop then runs. It returns only when it finds the queue empty.
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(mutex_);
        if (main_queue_.empty()) return;
        next = std::move(main_queue_.front());
        main_queue_.pop_front();
      }
      next();
    }
  }

 protected:
  Result<bool> prepare_impl() override { return true; }
  Result<bool> create_window_impl(const WindowDefinition& definition, const std::string& start_script) override {
    windows.push_back(definition.label);
    start_scripts.push_back(start_script);
    created.push_back(definition);
    return true;
  }
  bool has_window_impl(const std::string& label) const override {
    return std::find(windows.begin(), windows.end(), label) != windows.end();
  }
  std::vector<std::string> labels_impl() const override { return windows; }
  std::vector<WindowRect> monitors_impl() const override { return monitors; }
  // Only a close changes the recorded set, and it goes through destroy so the base class is told
  // as if the window had closed itself.
  Result<bool> window_operation_impl(const std::string& label, const WindowOperation& operation) override {
    if (operation.op == WindowOp::close) destroy(label);
    return true;
  }
  void unminimize_impl(const std::string&) override {}
  void evaluate_impl(const std::string& label, const std::string& script) override {
    evaluated.emplace_back(label, script);
  }
  void set_start_script_impl(const std::string& label, const std::string& script) override {
    start_script_now[label] = script;
  }
  void reload_impl(const std::string& label) override { reloads.push_back(label); }
  void show_crash_message_impl(const std::string& label, const CrashMessage& message) override {
    crash_messages.emplace_back(label, message);
  }
  void save_dialog_impl(const SaveDialogRequest& request, SaveDialogDone done) override {
    dialogs.push_back(request);
    pending_dialog = std::move(done);
  }
  void close_save_dialog_impl() override {
    // The callback is cleared before it is called, so a dialog is answered at most once; closing
    // answers with the error "closed".
    if (auto done = std::exchange(pending_dialog, nullptr)) done(make_error("closed"));
  }
  Result<bool> launch_url_impl(const std::string&) override { return true; }
  void setup_step_impl() override {}
  void run_loop_impl() override { loop(); }
  void quit_impl() override { ++quits; }
  void post_to_main_impl(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(fn));
    // Wakes pump_until_impl if it is waiting for main-thread work.
    ready_.notify_all();
  }
  void post_to_worker_impl(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    // busy_workers_ never exceeds kPoolThreads: once every thread is taken, the job waits in
    // pool_queue_ for the next thread that finishes one.
    if (busy_workers_ == kPoolThreads) {
      pool_queue_.push_back(std::move(fn));
      return;
    }
    ++busy_workers_;
    start_worker(std::move(fn));
  }
  // Each page-end job gets a thread of its own outside the pool, so the hooks still run while
  // hanging commands hold every pool thread. These threads are joined only by the destructor.
  void post_page_end_impl(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    page_end_threads_.emplace_back(std::move(fn));
  }
  void pump_until_impl(const std::function<bool()>& done) override {
    while (!done()) {
      {
        std::unique_lock lock(mutex_);
        // The 10 ms timeout makes done be checked again even when nothing was posted, for a
        // condition that changes on another thread.
        ready_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !main_queue_.empty(); });
      }
      run_main_queue();
    }
  }

 private:
  // The thread runs its first job, then takes the next queued one under the lock. The empty check
  // and the decrement share one lock with post_to_worker_impl, so a job posted meanwhile is either
  // taken here or given a new thread.
  void start_worker(std::function<void()> fn) {
    workers_.emplace_back([this, fn = std::move(fn)]() mutable {
      for (;;) {
        fn();
        std::lock_guard lock(mutex_);
        if (pool_queue_.empty()) {
          --busy_workers_;
          return;
        }
        fn = std::move(pool_queue_.front());
        pool_queue_.pop_front();
      }
    });
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> main_queue_;
  std::vector<std::thread> workers_;
  std::vector<std::thread> page_end_threads_;
  std::deque<std::function<void()>> pool_queue_;
  int busy_workers_ = 0;
  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool blocking_ = false;
};

// A resolver that finds no channel for any id.
ChannelResolver no_channels() {
  return [](std::uint32_t) -> ChannelPtr { return nullptr; };
}

TEST(WindowShellTest, ClosingTheMainWindowClosesTheOverlayAndEndsTheProgram) {
  ScriptedShell shell(std::make_shared<CommandTable>());
  shell.windows = {"main", "overlay"};
  // Destroying main also takes the overlay out of the recorded set, through the base class, and
  // asks the loop to quit.
  shell.destroy("main");
  EXPECT_TRUE(shell.windows.empty());
  EXPECT_GE(shell.quits, 1);
}

TEST(WindowShellTest, ClosingTheOverlayTellsTheMainPageAndKeepsTheProgram) {
  ScriptedShell shell(std::make_shared<CommandTable>());
  shell.windows = {"main", "overlay"};
  shell.destroy("overlay");
  EXPECT_EQ(shell.quits, 0);
  ASSERT_EQ(shell.evaluated.size(), 1u);
  EXPECT_EQ(shell.evaluated[0].first, "main");
  // The notice is a script evaluated in main whose text holds the event name and the closed label.
  EXPECT_NE(shell.evaluated[0].second.find("\"window://destroyed\",{\"label\":\"overlay\"}"), std::string::npos);
}

// The record the start script freezes into the page, parsed back.
json start_record(const std::string& script) {
  const std::string prefix = "window.__ARDENO__=Object.freeze(";
  EXPECT_EQ(script.rfind(prefix, 0), 0u);
  EXPECT_TRUE(script.ends_with(");"));
  // The length drops the prefix and the two characters of ");" at the end.
  return json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

TEST(WindowShellTest, TheStartRecordCarriesWhatTheFirstScreenNeeds) {
  struct Case {
    std::optional<std::string> start_link;
    json settings_pages;
    json want_links;
    bool want_pages;
  };
  const json pages = {{"sound", true}, {"microphone_privacy", false}};
  // The cases are: a link with settings pages; neither, where start_links is null and no
  // settings_pages key is written; and a link with a byte 0xFF, which comes back as U+FFFD.
  for (const auto& c :
       {Case{"ardeno://open", pages, json::array({"ardeno://open"}), true}, Case{std::nullopt, json(), json(), false},
        // Bytes that are not UTF-8 are replaced rather than failing the start.
        Case{"ardeno://open\xff", json(), json::array({"ardeno://open\xEF\xBF\xBD"}), false}}) {
    ShellOptions options;
    options.preferred_languages = {"de"};
    options.start_link = c.start_link;
    options.settings_pages = c.settings_pages;
    ScriptedShell shell(std::make_shared<CommandTable>(), options);
    // With the default loop, run creates the main window exactly once and returns.
    ASSERT_TRUE(shell.run());
    ASSERT_EQ(shell.start_scripts.size(), 1u);
    const json record = start_record(shell.start_scripts[0]);
    EXPECT_EQ(record["label"], "main");
    EXPECT_EQ(record["languages"], json::array({"de"}));
    EXPECT_EQ(record["start_links"], c.want_links);
    EXPECT_EQ(record.contains("settings_pages"), c.want_pages);
    if (c.want_pages) {
      EXPECT_EQ(record["settings_pages"], pages);
    }
  }
}

TEST(WindowShellTest, ASecondCopysLinkThatIsNotUtf8ReachesThePageWithTheBadBytesReplaced) {
  ScriptedShell shell(std::make_shared<CommandTable>());
  shell.windows = {"main"};
  shell.hand_over(HandOver{{"ardeno", "ardeno://open\xff"}, "/tmp/\xfe"});
  ASSERT_EQ(shell.evaluated.size(), 1u);
  // Only the link list is checked, and the bad byte in it arrives as U+FFFD.
  EXPECT_NE(shell.evaluated[0].second.find("[\"ardeno://open\xEF\xBF\xBD\"]"), std::string::npos)
      << shell.evaluated[0].second;
}

TEST(WindowShellTest, DispatchRunsMainAndWorkerCommandsAndRefusesGonePages) {
  auto commands = std::make_shared<CommandTable>();
  std::thread::id main_id = std::this_thread::get_id();
  commands->add("on_main", CommandThread::main,
                [&](const Invocation&) -> Result<json> { return json(std::this_thread::get_id() == main_id); });
  commands->add("on_worker", CommandThread::worker,
                [&](const Invocation&) -> Result<json> { return json(std::this_thread::get_id() != main_id); });
  ScriptedShell shell(commands);
  auto page = std::make_shared<PageScope>();
  std::vector<std::pair<std::string, Result<json>>> replies;
  // Each callback keeps its own copy of the name and appends to the shared replies.
  auto record = [&](std::string name) {
    return [&replies, name](const Result<json>& result) { replies.emplace_back(name, result); };
  };
  shell.dispatch("main", "on_main", json::object(), page, no_channels(), record("on_main"));
  shell.dispatch("main", "on_worker", json::object(), page, no_channels(), record("on_worker"));
  // A name with no registered command is answered with "not found".
  shell.dispatch("main", "nothing", json::object(), page, no_channels(), record("nothing"));
  auto gone = std::make_shared<PageScope>();
  // A page scope that has already ended is refused, even for a command that exists.
  gone->end();
  shell.dispatch("main", "on_main", json::object(), gone, no_channels(), record("gone"));
  // The worker's answer is delivered on the main thread, after the others.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  shell.run_main_queue();

  // The three answers given during dispatch come first, in call order, and the worker's comes
  // last, once the main queue runs.
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].first, "on_main");
  EXPECT_EQ(replies[0].second.value(), json(true));
  EXPECT_EQ(replies[1].first, "nothing");
  EXPECT_EQ(replies[1].second.error().text, "not found");
  EXPECT_EQ(replies[2].first, "gone");
  EXPECT_FALSE(replies[2].second.ok());
  EXPECT_EQ(replies[3].first, "on_worker");
  EXPECT_EQ(replies[3].second.value(), json(true));
}

// overlay_open needs the main thread, which stops pumping when the loop ends. Exit must then
// answer the page with an error and create no overlay. run goes through std::async so that a hang
// fails within 5 s instead of blocking the suite.
TEST(WindowShellTest, ExitDoesNotWaitForAnOverlayOpeningThatNeedsTheStoppedLoop) {
  auto commands = std::make_shared<CommandTable>();
  ScriptedShell shell(commands);
  shell.register_window_commands();
  std::optional<Result<json>> reply;
  // The page asks for the overlay, then the loop ends before the main thread could create it.
  shell.loop = [&] {
    shell.dispatch("main", "overlay_open", json::object(), std::make_shared<PageScope>(), no_channels(),
                   [&](const Result<json>& result) { reply = result; });
  };
  auto ran = std::async(std::launch::async, [&] { return shell.run(); });
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "exit hangs";
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok());
  EXPECT_EQ(std::count(shell.windows.begin(), shell.windows.end(), "overlay"), 0);
}

TEST(WindowShellTest, ExitWaitsForTheHooksOfEndedPages) {
  ScriptedShell shell(std::make_shared<CommandTable>());
  auto page = std::make_shared<PageScope>();
  std::atomic<bool> stopped{false};
  // The hook sleeps 100 ms, so the checks after run() only pass if exit waited for the page-end
  // thread.
  page->on_end([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopped = true;
  });
  // Ending the page from inside the loop hands the hook to post_page_end_impl while the shell is
  // still running.
  shell.loop = [&] { shell.run_page_end_hooks(*page); };
  ASSERT_TRUE(shell.run().ok());
  EXPECT_TRUE(stopped.load());
  EXPECT_FALSE(page->alive());
  bool late = false;
  page->on_end([&] { late = true; });
  EXPECT_TRUE(late) << "a hook added after the end runs at once";
}

// Runs overlay_open as a page would and hands back its answer.
Result<json> open_overlay(ScriptedShell& shell, json args) {
  std::optional<Result<json>> reply;
  shell.dispatch("main", "overlay_open", std::move(args), std::make_shared<PageScope>(), no_channels(),
                 [&](const Result<json>& result) { reply = result; });
  for (int i = 0; i < 500 && !reply; ++i)
    shell.run_main_queue(), std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return reply.value_or(make_error("no answer"));
}

TEST(WindowShellTest, OverlayComesBackWhereItWasLeftOnAMonitorThereIsNow) {
  struct Case {
    const char* name;
    json bounds;
    std::optional<WindowRect> expected;  // nullopt: the definition's size, no position
  };
  // The monitor is 1280 by 800 and the smallest size allowed is 420 by 140. Bounds reaching past x
  // 1280 are pulled back, so 900 wide gives x 1280 - 900 = 380. Without bounds the definition's
  // 900 by 220 is kept and no position is set.
  const std::vector<Case> cases = {
      {"no bounds", nullptr, std::nullopt},
      {"on screen", {{"x", 100}, {"y", 500}, {"width", 700}, {"height", 180}}, WindowRect{100, 500, 700, 180}},
      {"on a monitor since unplugged",
       {{"x", 2500}, {"y", 300}, {"width", 900}, {"height", 220}},
       WindowRect{1280 - 900, 300, 900, 220}},
      {"smaller than allowed", {{"x", 10}, {"y", 10}, {"width", 50}, {"height", 40}}, WindowRect{10, 10, 420, 140}},
  };
  for (const auto& c : cases) {
    auto commands = std::make_shared<CommandTable>();
    ScriptedShell shell(commands);
    shell.register_window_commands();
    shell.windows = {"main"};
    shell.monitors = {{0, 0, 1280, 800}};
    // "No bounds" means the key is left out, not sent as null.
    const json args = c.bounds.is_null() ? json::object() : json{{"bounds", c.bounds}};
    ASSERT_TRUE(open_overlay(shell, args).ok()) << c.name;
    ASSERT_EQ(shell.created.size(), 1u) << c.name;
    const auto& made = shell.created[0];
    if (!c.expected) {
      EXPECT_EQ(made.position, std::nullopt) << c.name;
      EXPECT_EQ(std::pair(made.width, made.height), std::pair(900, 220)) << c.name;
    } else {
      EXPECT_EQ(made.position, std::pair(c.expected->x, c.expected->y)) << c.name;
      EXPECT_EQ(std::pair(made.width, made.height), std::pair(c.expected->width, c.expected->height)) << c.name;
    }
    // Every overlay stays out of the taskbar, however it was placed.
    EXPECT_TRUE(made.skip_taskbar) << c.name;
  }
}

TEST(WindowShellTest, OverlayOpenRefusesBadBoundsAndCreatesNothing) {
  // The cases are a zero width, an x that is not a number, and bounds that are not an object.
  for (const json& bounds : {json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 100}}, json{{"x", "left"}}, json(5)}) {
    ScriptedShell shell(std::make_shared<CommandTable>());
    shell.register_window_commands();
    auto answer = open_overlay(shell, {{"bounds", bounds}});
    ASSERT_FALSE(answer.ok()) << bounds.dump();
    EXPECT_EQ(answer.error().text.rfind("invalid argument `bounds` for command `overlay_open`", 0), 0u)
        << answer.error().text;
    // Bad bounds are refused before any window is created.
    EXPECT_TRUE(shell.created.empty());
  }
}

TEST(WindowShellTest, MovesOfAWindowAreToldToTheOtherWindowsOnly) {
  ScriptedShell shell(std::make_shared<CommandTable>());
  shell.windows = {"main", "overlay"};
  shell.window_moved("overlay", {40, 600, 880, 200});
  ASSERT_EQ(shell.evaluated.size(), 1u);
  EXPECT_EQ(shell.evaluated[0].first, "main");
  // The move goes to main only, as x, y, width and height with the moved window's label added.
  EXPECT_NE(shell.evaluated[0].second.find(
                R"("window://geometry",{"x":40,"y":600,"width":880,"height":200,"label":"overlay"})"),
            std::string::npos)
      << shell.evaluated[0].second;
}

// Main may call every command listed here, the overlay only shell_window and shell_emit_to, and a
// label with no window definition nothing. A refusal is told apart by its message, so an allowed
// command that fails for another reason still counts as allowed.
TEST(WindowShellTest, EachWindowMayCallOnlyTheCommandsItsPageUses) {
  auto commands = std::make_shared<CommandTable>();
  commands->add("shell_update_install", CommandThread::main,
                [](const Invocation&) -> Result<json> { return json("installing"); });
  ScriptedShell shell(commands);
  shell.windows = {"main", "overlay"};
  struct Case {
    const char* label;
    const char* command;
    json args;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", "shell_update_install", json::object(), true},
      {"main", "shell_window", {{"label", "overlay"}, {"op", "exists"}}, true},
      {"overlay", "shell_window", {{"label", "overlay"}, {"op", "exists"}}, true},
      {"overlay", "shell_emit_to", {{"label", "main"}, {"event", "overlay-ready"}, {"payload", nullptr}}, true},
      {"overlay", "shell_update_install", json::object(), false},
      {"overlay", "shell_save_file", json::object(), false},
      {"overlay", "shell_http", {{"method", "GET"}, {"url", "http://127.0.0.1:1/"}}, false},
      {"overlay", "shell_open_url", {{"url", "https://example.com/"}}, false},
      {"overlay", "shell_deep_links_current", json::object(), false},
      {"a window without a definition", "shell_window", {{"label", "main"}, {"op", "exists"}}, false},
  };
  std::vector<std::optional<Result<json>>> replies(cases.size());
  // The calls are made from inside the loop, and each one has an answer once run returns.
  shell.loop = [&] {
    for (std::size_t i = 0; i < cases.size(); ++i)
      shell.dispatch(cases[i].label, cases[i].command, cases[i].args, std::make_shared<PageScope>(), no_channels(),
                     [&replies, i](const Result<json>& result) { replies[i] = result; });
  };
  ASSERT_TRUE(shell.run().ok());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].label) + " " + cases[i].command);
    ASSERT_TRUE(replies[i].has_value());
    // Only the "is not allowed in the window" text counts as a refusal; any other failure or a
    // success counts as allowed.
    const bool refused =
        !replies[i]->ok() && replies[i]->error().text.find("is not allowed in the window") != std::string::npos;
    EXPECT_EQ(refused, !cases[i].allowed) << (replies[i]->ok() ? replies[i]->value().dump() : replies[i]->error().text);
  }
}

TEST(WindowShellTest, ACrashedPageIsReloadedAndToldSoAFewTimesAMinuteThenTheHostSaysSoItself) {
  ShellOptions options;
  options.preferred_languages = {"de-DE", "en-US"};
  ScriptedShell shell(std::make_shared<CommandTable>(), options);
  shell.windows = {"main"};
  // Each crash within the limit reloads the page and sets after_crash in the start script, and the
  // next page_loaded clears it again.
  for (std::size_t crash = 1; crash <= PageCrashLimit::kReloads; ++crash) {
    SCOPED_TRACE(crash);
    shell.page_crashed("main");
    EXPECT_EQ(shell.reloads.size(), crash);
    EXPECT_EQ(start_record(shell.start_script_now["main"]).value("after_crash", false), true);
    // Only the first page after the crash hears of it, not a later reload.
    shell.page_loaded("main");
    EXPECT_FALSE(start_record(shell.start_script_now["main"]).contains("after_crash"));
  }
  EXPECT_TRUE(shell.crash_messages.empty());

  // With the limit reached there is no reload; instead the host shows its own message, in the
  // first preferred language it has, so "de-DE" gives "de".
  shell.page_crashed("main");  // once more within the minute: a crash loop
  EXPECT_EQ(shell.reloads.size(), PageCrashLimit::kReloads);
  ASSERT_EQ(shell.crash_messages.size(), 1u);
  EXPECT_EQ(shell.crash_messages[0].first, "main");
  EXPECT_EQ(shell.crash_messages[0].second.locale, "de");

  // Trying again reloads even past the limit and marks the next page as following a crash.
  shell.retry_crashed_page("main");  // the user's "Try again"
  EXPECT_EQ(shell.reloads.size(), PageCrashLimit::kReloads + 1);
  EXPECT_EQ(start_record(shell.start_script_now["main"]).value("after_crash", false), true);
}

TEST(WindowShellTest, ASubtitleWindowWhosePageKeepsCrashingCloses) {
  ScriptedShell shell(std::make_shared<CommandTable>());
  shell.windows = {"main", "overlay"};
  // This makes kReloads + 1 crashes: the last one, past the limit, closes the overlay instead of
  // showing a message, and main stays open.
  for (std::size_t crash = 0; crash <= PageCrashLimit::kReloads; ++crash) shell.page_crashed("overlay");
  EXPECT_EQ(shell.reloads, std::vector<std::string>(PageCrashLimit::kReloads, "overlay"));
  EXPECT_EQ(shell.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(shell.crash_messages.empty());
}

TEST(PageCrashLimitTest, ReloadsAFewTimesWithinAMinute) {
  using namespace std::chrono_literals;
  const auto t0 = PageCrashLimit::Clock::time_point{} + 1h;
  struct Step {
    std::chrono::seconds at;
    bool reloads;
  };
  // The trace allows three reloads within 60 s. At 30 s and 59 s the reloads at 0, 10 and 20 still
  // count. At 60 s the one at 0 has expired, so a reload that is exactly a minute old no longer
  // counts. At 61 s 10, 20 and 60 count, at 75 s the one at 10 has gone, and refused crashes take
  // no place.
  const Step steps[] = {{0s, true},   {10s, true},  {20s, true},
                        {30s, false}, {59s, false}, {60s, true},  // the first reload is a minute old
                        {61s, false}, {75s, true},  {200s, true}};
  PageCrashLimit limit;
  for (const auto& step : steps) EXPECT_EQ(limit.allow_reload(t0 + step.at), step.reloads) << step.at.count();
  // After reset no earlier reload counts.
  limit.reset();
  EXPECT_TRUE(limit.allow_reload(t0 + 201s));
}

TEST(CrashMessageTest, InTheFirstSystemLanguageThatIsAnInterfaceLanguage) {
  // Region and script map to the interface language: zh-TW and zh-Hant-HK give zh-Hant, zh-CN
  // gives zh, pt-PT gives pt-BR and in-ID gives id. An unknown first tag is skipped. A language
  // with no interface, or no tag at all, falls back to en.
  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{"de-DE", "en-US"}, "de"},
      {{"zh-TW"}, "zh-Hant"},
      {{"zh-Hant-HK"}, "zh-Hant"},
      {{"zh-CN"}, "zh"},
      {{"pt-PT"}, "pt-BR"},
      {{"pt-BR"}, "pt-BR"},
      {{"xx-YY", "fr-CA"}, "fr"},
      {{"in-ID"}, "id"},
      {{"sw-KE"}, "en"},
      {{"ar-EG", "de"}, "ar"},
      {{}, "en"},
  };
  for (const auto& [tags, locale] : cases) {
    const auto& message = crash_message(tags);
    EXPECT_EQ(message.locale, locale) << (tags.empty() ? "none" : tags.front());
    // Every language has all four texts filled.
    EXPECT_FALSE(message.title.empty());
    EXPECT_FALSE(message.body.empty());
    EXPECT_FALSE(message.retry.empty());
    EXPECT_FALSE(message.close.empty());
  }
}

ShellOptions saving_options() {
  ShellOptions options;
  // A writer that reports success without writing anything, so shell_save_file can finish.
  options.write_file = [](const std::string&, const std::string&, Replace) -> Result<bool> { return true; };
  return options;
}

TEST(WindowShellTest, APageEndStopsItsCapturesWhileHangingRequestsFillThePoolAndASaveDialogIsOpen) {
  auto commands = std::make_shared<CommandTable>();
  ScriptedShell shell(commands, saving_options());
  // A key service that never answers: each request keeps a pool thread.
  commands->add("hanging_request", CommandThread::worker, [&shell](const Invocation&) -> Result<json> {
    shell.wait_while_blocked();
    return json(nullptr);
  });
  shell.windows = {"main"};
  auto page = std::make_shared<PageScope>();
  std::atomic<bool> capture_stopped{false};
  page->on_end([&] { capture_stopped = true; });

  std::optional<Result<json>> saved;
  shell.loop = [&] {
    shell.block_workers_until_released();
    // Two requests more than the pool has threads: four hold the threads and two wait in
    // pool_queue_.
    for (int i = 0; i < ScriptedShell::kPoolThreads + 2; ++i)
      shell.dispatch("main", "hanging_request", json::object(), page, no_channels(), [](const Result<json>&) {});
    shell.dispatch("main", "shell_save_file",
                   {{"title", "Save"},
                    {"suggested_name", "talk"},
                    {"choices", json::array({{{"label", "Text"}, {"extension", "txt"}, {"content", "x"}}})}},
                   page, no_channels(), [&](const Result<json>& result) { saved = result; });
    EXPECT_EQ(shell.dialogs.size(), 1u) << "the dialog is shown at once, from the main thread";

    shell.run_page_end_hooks(*page);  // the page reloads
    // Polls for up to 5 s, because the hook runs on its own thread.
    for (int i = 0; i < 500 && !capture_stopped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(capture_stopped.load()) << "the page's captures still run";

    shell.release_workers();
    // Calling the callback with no answer means the user cancelled. Clearing it first keeps
    // close_save_dialog_impl from answering again at exit.
    std::exchange(shell.pending_dialog, nullptr)(std::optional<SaveDialogAnswer>());  // the user cancels
  };
  ASSERT_TRUE(shell.run().ok());
  ASSERT_TRUE(saved.has_value());
  // A cancelled save succeeds with null rather than failing.
  EXPECT_TRUE(saved->ok() && saved->value().is_null());
}

// The dialog is never answered, so exit must close it through close_save_dialog_impl, which
// answers with an error, and not wait for it.
TEST(WindowShellTest, AnOpenSaveDialogIsAnsweredWhenTheProgramCloses) {
  ScriptedShell shell(std::make_shared<CommandTable>(), saving_options());
  shell.windows = {"main"};
  std::optional<Result<json>> saved;
  shell.loop = [&] {
    shell.dispatch("main", "shell_save_file",
                   {{"title", "Save"},
                    {"suggested_name", "talk"},
                    {"choices", json::array({{{"label", "Text"}, {"extension", "txt"}, {"content", "x"}}})}},
                   std::make_shared<PageScope>(), no_channels(), [&](const Result<json>& result) { saved = result; });
  };
  auto ran = std::async(std::launch::async, [&] { return shell.run(); });
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "exit waits for the dialog";
  ASSERT_TRUE(saved.has_value());
  EXPECT_FALSE(saved->ok());
}

TEST(WindowGeometryTest, PlacesRememberedBoundsWholeOnOneMonitor) {
  struct Case {
    const char* name;
    WindowRect wanted;
    std::vector<WindowRect> monitors;
    WindowRect expected;
  };
  // The primary monitor is 1920 by 1050 at the origin, and a second one of 1280 by 1024 sits to
  // its right.
  const std::vector<WindowRect> two = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
  // The window is moved onto the monitor it overlaps most, then shifted inside it and shrunk to
  // fit, but never below the minimum. With the second monitor gone, x 2500 becomes 1920 - 900 =
  // 1020. With no monitors known, nothing changes.
  const std::vector<Case> cases = {
      {"inside stays", {200, 800, 900, 220}, two, {200, 800, 900, 220}},
      {"mostly on the second stays there", {2000, 100, 900, 220}, two, {2000, 100, 900, 220}},
      {"across the seam goes onto the one it overlaps most", {1500, 100, 900, 220}, two, {1920, 100, 900, 220}},
      {"off the bottom comes up", {100, 1000, 900, 220}, two, {100, 1050 - 220, 900, 220}},
      {"left of everything goes to the primary's edge", {-3000, 200, 900, 220}, two, {0, 200, 900, 220}},
      {"second monitor gone", {2500, 600, 900, 220}, {{0, 0, 1920, 1050}}, {1020, 600, 900, 220}},
      {"larger than the monitor shrinks", {0, 0, 3000, 2000}, {{0, 0, 1280, 800}}, {0, 0, 1280, 800}},
      {"monitor smaller than the minimum keeps the minimum", {0, 0, 500, 200}, {{0, 0, 400, 100}}, {0, 0, 420, 140}},
      {"no monitors known: unchanged", {-50, -50, 900, 220}, {}, {-50, -50, 900, 220}},
      {"primary need not start at 0,0", {0, 0, 900, 220}, {{1280, 0, 1920, 1080}}, {1280, 0, 900, 220}},
  };
  for (const auto& c : cases) {
    // The third argument is the smallest size allowed.
    EXPECT_EQ(place_on_monitors(c.wanted, c.monitors, {420, 140}), c.expected) << c.name;
  }
}

TEST(WindowOperationTest, DecodesOperationsAndNamesWhatIsWrong) {
  struct Case {
    json args;
    std::string error;  // empty: decodes
  };
  // The errors name the argument and the command. maximize is not allowed at all,
  // ignore_cursor_events needs on, a button must be 1 to 5, and start_resizing needs one of the
  // eight edges.
  const std::vector<Case> cases = {
      {{{"label", "main"}, {"op", "show"}}, ""},
      {{{"label", "overlay"}, {"op", "always_on_top"}, {"on", true}}, ""},
      {{{"op", "show"}}, "invalid argument `label` for command `shell_window`: missing required key"},
      {{{"label", "main"}, {"op", "maximize"}}, "window operation not allowed: maximize"},
      {{{"label", "main"}, {"op", "ignore_cursor_events"}},
       "invalid argument `on` for command `shell_window`: missing required key"},
      {{{"label", "overlay"}, {"op", "start_dragging"}, {"button", 9}},
       "invalid argument `button` for command `shell_window`: expected 1 to 5"},
      {{{"label", "overlay"}, {"op", "start_resizing"}, {"button", 1}},
       "invalid argument `edge` for command `shell_window`: missing required key"},
      {{{"label", "overlay"}, {"op", "start_resizing"}, {"edge", "up"}},
       "invalid argument `edge` for command `shell_window`: expected one of n, s, e, w, ne, nw, se, sw"},
  };
  for (const auto& c : cases) {
    Invocation call("shell_window", c.args, no_channels());
    auto decoded = parse_window_operation(call);
    if (c.error.empty()) {
      EXPECT_TRUE(decoded.ok()) << c.args.dump();
    } else {
      ASSERT_FALSE(decoded.ok()) << c.args.dump();
      EXPECT_EQ(decoded.error().text, c.error);
    }
  }
  Invocation top("shell_window", {{"label", "overlay"}, {"op", "always_on_top"}, {"on", true}}, no_channels());
  auto decoded = parse_window_operation(top);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().op, WindowOp::always_on_top);
  EXPECT_TRUE(decoded.value().on);

  // A grab carries the pressed button; a resize also its border.
  Invocation drag("shell_window", {{"label", "overlay"}, {"op", "start_dragging"}}, no_channels());
  // Without a button a grab uses button 1.
  EXPECT_EQ(parse_window_operation(drag).value().button, 1);
  Invocation resize("shell_window", {{"label", "overlay"}, {"op", "start_resizing"}, {"edge", "sw"}, {"button", 2}},
                    no_channels());
  auto resizing = parse_window_operation(resize);
  ASSERT_TRUE(resizing.ok());
  EXPECT_EQ(resizing.value().edge, WindowEdge::south_west);
  EXPECT_EQ(resizing.value().button, 2);
}

}  // namespace
}  // namespace ardeno
