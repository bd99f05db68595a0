#pragma once
// What the virtual microphone "Ardeno voice" is made of on the sound server: a null sink the
// program plays its voice into and a source remapped from that sink's monitor, which call apps
// offer as a microphone; and, when I want my own voice in the call too, a loopback from my
// microphone into the sink. All carry the owning process's id, so that a copy started after a
// crash finds what the crashed one left and removes it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

namespace ardeno::audio {

// Stable names: a call app remembers its microphone by name across our restarts.
inline constexpr std::string_view kVoiceSinkName = "ardeno_voice_output";
inline constexpr std::string_view kVoiceSourceName = "ardeno_voice";
inline constexpr std::string_view kVoiceDescription = "Ardeno voice";
inline constexpr std::string_view kVoiceOwnerProperty = "ardeno.voice.owner";
// The voice as the page hands it over.
inline constexpr std::uint32_t kVoiceSampleRate = 48000;
// My own voice under the translation: a quarter of its level, so the translation is clearly on top.
inline constexpr double kOwnVoiceGainDb = -12.0;

struct ModuleLoad {
  std::string name;
  std::string argument;

  bool operator==(const ModuleLoad&) const = default;
};

// Loaded in this order (the source reads the sink's monitor), unloaded in the reverse.
ModuleLoad voice_sink_module(int owner_pid);
ModuleLoad voice_source_module(int owner_pid);
// My microphone `source` into the sink. Refused for the virtual microphone itself and for the
// sink's monitor: the call would hear the device feed itself.
Result<ModuleLoad> own_voice_module(std::string_view source, int owner_pid);

// A module as the sound server lists it.
struct LoadedModule {
  std::uint32_t index = 0;
  std::string name;
  std::string argument;
};

// The `key=value` pairs of a module argument, quotes removed ('…' or "…", with backslash
// escapes), in order. Property lists (`sink_properties=…`) have the same form.
std::vector<std::pair<std::string, std::string>> argument_pairs(std::string_view argument);

enum class VoiceModuleRole { sink, source, own_voice };

struct VoiceModule {
  VoiceModuleRole role;
  int owner_pid;
};

// One of the voice modules with the process that loaded it; nothing for any other module,
// including one that takes our names without our owner mark.
std::optional<VoiceModule> voice_module(const LoadedModule& module);

// Whether a process still runs this program.
using OwnerAlive = std::function<bool(int pid)>;

// The voice modules left by copies that no longer run, in the order they can go: the loopback
// (it plays into the sink), then the source (it reads the sink's monitor), then the sink. This
// process's own and those of a copy still running are not leftovers.
std::vector<std::uint32_t> voice_leftovers(const std::vector<LoadedModule>& modules, int self_pid,
                                           const OwnerAlive& owner_alive);

// Another copy that runs and holds the device's names, when there is one: this one cannot make
// its own meanwhile.
std::optional<int> voice_holder(const std::vector<LoadedModule>& modules, int self_pid, const OwnerAlive& owner_alive);

}  // namespace ardeno::audio
