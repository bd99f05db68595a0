#pragma once
// The virtual microphone "Ardeno voice" as the voice commands see it: a device that exists while
// its handle lives and plays what it is given where call apps can record it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"

namespace ardeno::audio {

// Called on the device's own thread.
struct VoiceEvents {
  // Everything handed over up to `seq` has been played.
  std::function<void(std::uint64_t seq)> drained;
  // The device went away (the sound server ended, or someone removed it); nothing plays any more.
  std::function<void(std::string reason)> ended;
};

class VoiceDevice {
 public:
  // Removes the device from the sound server; blocks until it has (or the server did not answer).
  virtual ~VoiceDevice() = default;
  // Queues mono samples at kVoiceSampleRate behind what is queued. Any thread.
  virtual void play(std::vector<std::int16_t> samples, std::uint64_t seq) = 0;
  // Drops what has not been played yet; `seq` is then reported drained. Any thread.
  virtual void flush(std::uint64_t seq) = 0;
};

// My own microphone mixed into the device, quieter, while the handle lives.
class OwnVoice {
 public:
  // Takes my voice out again; blocks until it has (or the server did not answer).
  virtual ~OwnVoice() = default;
};

// Why a device (or my own voice in it) could not be made, for the page to put in plain words.
// `microphone`: there is no microphone my own voice could come from.
enum class VoiceFailure { failed, permission, unsupported, no_server, microphone };

class VoiceBackend {
 public:
  virtual ~VoiceBackend() = default;
  // Creates the device and its playback; blocks until both run or one failed. A failure's code
  // is a VoiceFailure, its text the sound server's own account.
  virtual Result<std::unique_ptr<VoiceDevice>> open(VoiceEvents events) = 0;
  // Mixes into the open device, at a lower level, the microphone the microphone lane records for
  // `microphone_id` (the default one when there is none, or it cannot serve). Blocks.
  virtual Result<std::unique_ptr<OwnVoice>> mix_own_voice(const std::optional<std::string>& microphone_id) = 0;
  // Removes what copies of the program that no longer run left on the sound server. Blocks.
  virtual void remove_leftovers() = 0;
};

}  // namespace ardeno::audio
