#pragma once
// One client connection to the sound server with its own single-threaded main loop. Every
// call blocks the calling thread and must come from the thread that uses the connection.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "audio/pulse/pulse_owners.h"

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

class PulseConnection {
 public:
  // Blocks until the server accepted the client or refused it.
  static Result<PulseConnection> connect();

  PulseConnection(PulseConnection&&) noexcept = default;
  PulseConnection& operator=(PulseConnection&&) noexcept = default;

  pa_context* context() const { return context_.get(); }
  pa_mainloop* mainloop() const { return mainloop_.get(); }

  // Runs the loop until `operation` finished or was cancelled; false when it did not finish.
  bool complete(pa_operation* operation);
  // One round of the loop, waiting at most `timeout` for something to happen.
  void iterate_once(std::chrono::milliseconds timeout);

  // "<operation>: <the server's error text>", with the server's error number as code.
  Error error(std::string_view operation) const;

  Result<ServerFacts> server_facts();
  Result<SourceFacts> source_facts(const std::string& name);
  Result<std::vector<SourceFacts>> sources();
  Result<SinkFacts> sink_facts(const std::string& name);

 private:
  PulseConnection(MainloopPtr mainloop, ContextPtr context);

  // The context is released before the loop it runs on.
  MainloopPtr mainloop_;
  ContextPtr context_;
};

}  // namespace ardeno::audio::pulse
