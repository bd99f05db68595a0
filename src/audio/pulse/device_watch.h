#pragma once
// Watches the sound server for the two things that end a capture from outside: removal of
// the source being recorded, and a new default device while the default is in use.
// Callbacks run inside the connection's main loop, on the thread that iterates it; they only
// set flags.

#include <atomic>
#include <cstdint>
#include <string>

#include "audio/pulse/pulse_connection.h"

namespace ardeno::audio::pulse {

enum class WatchedDefault { none, source, sink };

class DeviceWatch {
 public:
  // Subscribes and waits for the server's answer. A refused subscription leaves the watch
  // deaf: the capture then runs without it.
  explicit DeviceWatch(PulseConnection& connection);
  DeviceWatch(const DeviceWatch&) = delete;
  DeviceWatch& operator=(const DeviceWatch&) = delete;
  // Call while the connection still exists.
  ~DeviceWatch();

  void watch_removal(std::uint32_t source_index) { removal_index_ = source_index; }
  // Watches the default of `kind`, which is `current` now.
  void watch_default(WatchedDefault kind, std::string current);

  // Checks the defaults once by hand, for changes that came before watch_default().
  void compare(const ServerFacts& facts) { compare_defaults(facts.default_sink, facts.default_source); }

  bool source_removed() const { return removed_.load(); }
  bool default_changed() const { return changed_.load(); }

 private:
  static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void on_server_info(pa_context* context, const pa_server_info* info, void* self);
  void compare_defaults(const std::string& sink, const std::string& source);

  pa_context* context_;
  pa_operation* pending_query_ = nullptr;  // owned; cancelled when the watch goes
  std::uint32_t removal_index_ = PA_INVALID_INDEX;
  WatchedDefault kind_ = WatchedDefault::none;
  std::string watched_name_;
  std::atomic<bool> removed_{false};
  std::atomic<bool> changed_{false};
};

}  // namespace ardeno::audio::pulse
