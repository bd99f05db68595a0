#pragma once
// "Ardeno voice" on PulseAudio (also PipeWire's pulse server): the two modules loaded through the
// client API, and a playback stream into the null sink fed from a queue on the device's own
// thread, which owns the device's connection from the moment it is made.

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "audio/pulse/pulse_connection.h"
#include "audio/voice_backend.h"

namespace ardeno::audio::pulse {

class PulseVoiceBackend final : public VoiceBackend {
 public:
  // `self_pid` marks the modules; `owner_alive` tells a running copy's modules from leftovers.
  PulseVoiceBackend(int self_pid, OwnerAlive owner_alive);

  Result<std::unique_ptr<VoiceDevice>> open(VoiceEvents events) override;
  Result<std::unique_ptr<OwnVoice>> mix_own_voice(const std::optional<std::string>& microphone_id) override;
  void remove_leftovers() override;

 private:
  // Another running copy that holds the device, when one does.
  std::optional<int> remove_leftovers(PulseConnection& connection) const;

  int self_pid_;
  OwnerAlive owner_alive_;
};

class PulseVoiceDevice final : public VoiceDevice {
 public:
  // Takes over the connection, with the two modules loaded and the stream ready on it.
  PulseVoiceDevice(PulseConnection&& connection, std::vector<std::uint32_t> modules, StreamPtr stream,
                   VoiceEvents events);
  PulseVoiceDevice(const PulseVoiceDevice&) = delete;
  PulseVoiceDevice& operator=(const PulseVoiceDevice&) = delete;
  ~PulseVoiceDevice() override;

  void play(std::vector<std::int16_t> samples, std::uint64_t seq) override;
  void flush(std::uint64_t seq) override;

 private:
  struct Chunk {
    std::vector<std::int16_t> samples;
    std::size_t played = 0;  // samples already written to the stream
    std::uint64_t seq = 0;
  };

  void run();
  // False once the stream or the connection failed.
  bool feed();
  void unload();

  PulseConnection connection_;
  std::vector<std::uint32_t> modules_;  // in load order
  StreamPtr stream_;
  VoiceEvents events_;

  std::mutex mutex_;  // guards the queue and the flush request
  std::deque<Chunk> queue_;
  std::optional<std::uint64_t> flush_to_;

  // The loop thread's own.
  std::uint64_t written_ = 0;   // the last seq written whole
  std::uint64_t reported_ = 0;  // the last seq reported drained
  OperationPtr drain_;
  std::uint64_t draining_ = 0;
  bool drain_done_ = false;

  std::atomic<bool> stop_{false};
  std::thread thread_;  // last: starts once everything it uses exists
};

// The loopback module that plays my microphone into the device, on a connection of its own that
// nothing else uses.
class PulseOwnVoice final : public OwnVoice {
 public:
  PulseOwnVoice(PulseConnection&& connection, std::uint32_t module)
      : connection_(std::move(connection)), module_(module) {}
  PulseOwnVoice(const PulseOwnVoice&) = delete;
  PulseOwnVoice& operator=(const PulseOwnVoice&) = delete;
  ~PulseOwnVoice() override { connection_.unload_module(module_); }

 private:
  PulseConnection connection_;
  std::uint32_t module_;
};

// Whether `pid` runs this program (its command name is ours).
bool runs_ardeno(int pid);

}  // namespace ardeno::audio::pulse

namespace ardeno::audio {
// Marked with this process's id.
std::shared_ptr<VoiceBackend> make_pulse_voice_backend();
}  // namespace ardeno::audio

namespace ardeno {
using audio::make_pulse_voice_backend;
}  // namespace ardeno
