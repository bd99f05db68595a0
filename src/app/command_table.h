#pragma once
// The program's named commands: the table, argument decoding and dispatch. Decoding failures
// name the argument and the command, and stop the command before it does anything.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/channel.h"
#include "app/page_scope.h"
#include "app/result.h"

namespace ardeno {

// Where a command runs: at once on the main thread; on the shell's worker pool (it may wait a
// little); or started on the main thread and answered later (it waits for the user or for work
// it hands elsewhere, and holds no thread meanwhile).
enum class CommandThread { main, worker, main_deferred };

// Turns the page's channel id into a sender bound to the calling page.
using ChannelResolver = std::function<ChannelPtr(std::uint32_t channel_id)>;

class Invocation {
 public:
  // `page` is the scope of the calling page load; without one the call gets a scope that never ends.
  Invocation(std::string command, nlohmann::ordered_json args, ChannelResolver channels, PageScopePtr page = nullptr);

  const std::string& command() const { return command_; }
  const nlohmann::ordered_json& args() const { return args_; }
  // The calling page's scope: work that must not outlive the page hooks onto it.
  PageScope& page() const { return *page_; }

  Result<std::string> string_arg(std::string_view name) const;
  Result<std::uint32_t> u32_arg(std::string_view name) const;
  Result<bool> bool_arg(std::string_view name) const;
  // An object argument; a missing one is an error unless `optional` (then an empty object).
  Result<nlohmann::ordered_json> object_arg(std::string_view name) const;
  // Any JSON value; present but possibly null.
  Result<nlohmann::ordered_json> value_arg(std::string_view name) const;
  Result<ChannelPtr> channel_arg(std::string_view name) const;
  // Optional members: absent or null gives nullopt, a wrong type is an error.
  Result<std::optional<std::string>> optional_string_arg(std::string_view name) const;

  Error argument_error(std::string_view name, std::string_view problem) const;

 private:
  const nlohmann::ordered_json* find(std::string_view name) const;

  std::string command_;
  nlohmann::ordered_json args_;
  ChannelResolver channels_;
  PageScopePtr page_;
};

using CommandFn = std::function<Result<nlohmann::ordered_json>(const Invocation&)>;
// Answers a deferred command; call exactly once, on the main thread.
using CommandDone = std::function<void(Result<nlohmann::ordered_json>)>;
using DeferredCommandFn = std::function<void(const Invocation&, CommandDone done)>;

// The windows whose pages may call a command: the main window's unless a command says otherwise.
using WindowLabels = std::vector<std::string>;
inline const WindowLabels kMainWindowOnly = {"main"};

struct Command {
  std::string name;
  CommandThread thread;
  CommandFn run;                // main and worker commands
  DeferredCommandFn run_later;  // main_deferred commands
  WindowLabels windows;

  bool allowed_in(std::string_view label) const;
};

class CommandTable {
 public:
  void add(std::string name, CommandThread thread, CommandFn run, WindowLabels windows = kMainWindowOnly);
  void add_deferred(std::string name, DeferredCommandFn run, WindowLabels windows = kMainWindowOnly);
  const Command* find(std::string_view name) const;

 private:
  std::vector<Command> commands_;
};

// The answer for a name that no table entry and no shell facility knows.
inline constexpr std::string_view kNotFound = "not found";

}  // namespace ardeno
