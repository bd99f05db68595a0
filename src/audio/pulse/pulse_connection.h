#pragma once
// One client connection to the sound server with its own single-threaded main loop. Every
// call blocks the calling thread and must come from the thread that uses the connection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "audio/app_stream.h"
#include "audio/pulse/pulse_owners.h"
#include "audio/voice_modules.h"

namespace ardeno::audio::pulse {

struct ServerFacts {
  std::string default_sink;    // empty when there is none
  std::string default_source;  // empty when there is none
};

struct SourceFacts {
  std::string name;
  std::string description;
  std::uint32_t index = PA_INVALID_INDEX;
  bool is_monitor = false;  // the monitor of an output device, never a microphone
  bool unplugged = false;   // its active port reports nothing plugged in
  bool present = true;      // linked and in a valid state
};

struct SinkFacts {
  std::string name;
  std::string description;
  std::string monitor_source;
  std::uint32_t monitor_index = PA_INVALID_INDEX;
};

// The longest the capture waits for one answer of the sound server: a server that is stopped or
// hangs fails the step instead of keeping the capture's thread (and whoever joins it).
inline constexpr std::chrono::milliseconds kServerAnswerTimeout{5000};

// When a capture last lost its connection because the sound server ended or restarted. Shared
// by the captures of one backend: a capture opened soon after waits for the server to be back.
// Any thread.
class ServerLoss {
 public:
  void note() { at_.store(std::chrono::steady_clock::now().time_since_epoch().count()); }
  bool within(std::chrono::steady_clock::duration window) const {
    const auto at = at_.load();
    return at != 0 && std::chrono::steady_clock::now().time_since_epoch().count() - at <= window.count();
  }

 private:
  std::atomic<std::chrono::steady_clock::rep> at_{0};
};

class PulseConnection {
 public:
  // Blocks until the server accepted the client, refused it, or did not answer in time. With
  // `wait_for_server`, a server that is not running yet (restarting) is tried again that long.
  static Result<PulseConnection> connect(std::chrono::milliseconds wait_for_server = std::chrono::milliseconds(0));

  PulseConnection(PulseConnection&&) noexcept = default;
  PulseConnection& operator=(PulseConnection&&) noexcept = default;

  pa_context* context() const { return context_.get(); }
  pa_mainloop* mainloop() const { return mainloop_.get(); }

  // Runs the loop until `operation` finished or was cancelled; false when it did not finish in
  // time (then it is cancelled).
  bool complete(pa_operation* operation);
  // Runs the loop until `done` holds; false when the loop failed or kServerAnswerTimeout passed.
  bool run_until(const std::function<bool()>& done);
  // False once the connection to the server is lost (the server ended or restarted).
  bool connected() const;
  // One round of the loop, waiting at most `timeout` for something to happen; false when the
  // loop failed.
  bool iterate_once(std::chrono::milliseconds timeout);

  // "<operation>: <the server's error text>", with the server's error number as code.
  Error error(std::string_view operation) const;

  Result<ServerFacts> server_facts();
  Result<SourceFacts> source_facts(const std::string& name);
  Result<std::vector<SourceFacts>> sources();
  Result<SinkFacts> sink_facts(const std::string& name);
  Result<SinkFacts> sink_facts(std::uint32_t index);
  // Every playback stream (sink input) of the server.
  Result<std::vector<PlaybackStream>> playback_streams();
  Result<std::vector<LoadedModule>> modules();
  // The new module's index; a server that refuses (no permission, no such module, the module's
  // own failure) gives the server's error.
  Result<std::uint32_t> load_module(const ModuleLoad& module);
  bool unload_module(std::uint32_t index);
  // Sets the volume of the playback stream a module made; false when it has none (yet) or the
  // server refused.
  bool set_module_playback_volume(std::uint32_t module, double gain_db);

 private:
  PulseConnection(MainloopPtr mainloop, ContextPtr context);
  static Result<PulseConnection> connect_once();

  // The context is released before the loop it runs on.
  MainloopPtr mainloop_;
  ContextPtr context_;
};

}  // namespace ardeno::audio::pulse
