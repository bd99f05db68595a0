// The virtual microphone's module arguments and the search for what a crashed copy left.
#include "audio/voice_modules.h"

#include <algorithm>
#include <charconv>

namespace ardeno::audio {

namespace {

// The module types as the server lists them; voice_module matches a listed module's name against
// these before it looks at its arguments.
constexpr std::string_view kNullSink = "module-null-sink";
constexpr std::string_view kRemapSource = "module-remap-source";
constexpr std::string_view kLoopback = "module-loopback";
// Short enough to talk over, long enough not to crackle on a busy machine.
constexpr int kOwnVoiceLatencyMs = 40;

// The name a device or stream shows under `key`, and our owner mark.
std::string properties(std::string_view description, int owner_pid, std::string_view key = "device.description") {
  // The whole list is wrapped in single quotes so that the server takes it as one argument value.
  // For pid 1234 and the default key it reads 'device.description="Ardeno voice output"
  // ardeno.voice.owner=1234'. argument_pairs strips the outer quotes, and voice_module parses what
  // is left a second time to reach the owner.
  return "'" + std::string(key) + "=\"" + std::string(description) + "\" " + std::string(kVoiceOwnerProperty) + "=" +
         std::to_string(owner_pid) + "'";
}

// The first pair with that name wins. A missing key gives nothing, which never compares equal to a
// device name, so voice_module then rejects the module.
std::optional<std::string> value_of(const std::vector<std::pair<std::string, std::string>>& pairs,
                                    std::string_view key) {
  for (const auto& [name, value] : pairs)
    if (name == key) return value;
  return std::nullopt;
}

// Only a whole, positive decimal number counts. "12x", "", "0", "-3" and a value past int's range
// all give nothing, so a module whose owner mark is damaged is not taken as ours.
std::optional<int> positive_number(const std::string& text) {
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || number <= 0) return std::nullopt;
  return number;
}

}  // namespace

// The sink is mono at kVoiceSampleRate, the rate the page's samples arrive at. Its description is
// the device name followed by " output".
ModuleLoad voice_sink_module(int owner_pid) {
  return {std::string(kNullSink), "sink_name=" + std::string(kVoiceSinkName) + " sink_properties=" +
                                      properties(std::string(kVoiceDescription) + " output", owner_pid) +
                                      " rate=" + std::to_string(kVoiceSampleRate) + " channels=1"};
}

// The source's master is the sink's monitor, so whatever is played into the sink comes out of this
// source; the sink must already exist when this module loads.
ModuleLoad voice_source_module(int owner_pid) {
  return {std::string(kRemapSource),
          "source_name=" + std::string(kVoiceSourceName) + " master=" + std::string(kVoiceSinkName) +
              ".monitor source_properties=" + properties(kVoiceDescription, owner_pid) + " channels=1"};
}

Result<ModuleLoad> own_voice_module(std::string_view source, int owner_pid) {
  const std::string monitor = std::string(kVoiceSinkName) + ".monitor";
  // Each of these names would route the device's own output back into it. Any other source name is
  // passed to the server without a check.
  if (source == kVoiceSourceName || source == monitor)
    return make_error("my own voice cannot come from \"" + std::string(source) + "\": it is what " +
                      std::string(kVoiceDescription) + " plays, and the call would hear it again and again");
  // The same property list marks both ends of the loopback. voice_module reads the owner only from
  // the sink input's list.
  const std::string marks = properties(std::string(kVoiceDescription) + ": my own voice", owner_pid, "media.name");
  // Neither end may be moved by the server: not onto the speakers (I would hear myself), not onto
  // another source when the microphone goes (it could be the virtual microphone itself).
  return ModuleLoad{std::string(kLoopback),
                    "source=" + std::string(source) + " sink=" + std::string(kVoiceSinkName) +
                        " latency_msec=" + std::to_string(kOwnVoiceLatencyMs) +
                        " channels=1 source_dont_move=true sink_dont_move=true sink_input_properties=" + marks +
                        " source_output_properties=" + marks};
}

// Scans left to right. Blanks before a key are skipped, and a key runs to '=' or a blank. An
// unquoted value ends at a blank, a quoted one at its matching quote, and a backslash takes the
// next character as it is. For a=1 b='x y' c d=\' the result is (a,1), (b,x y), (d,'), and c is
// dropped. A lone backslash at the very end is kept, and an unclosed quote runs to the end of the
// text.
std::vector<std::pair<std::string, std::string>> argument_pairs(std::string_view argument) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t at = 0;
  const auto size = argument.size();
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (at < size) {
    while (at < size && is_space(argument[at])) ++at;
    if (at >= size) break;
    std::string key;
    while (at < size && argument[at] != '=' && !is_space(argument[at])) key += argument[at++];
    // A word without a value is not a pair; the server refuses it, and so is it skipped here.
    if (at >= size || argument[at] != '=') continue;
    ++at;
    std::string value;
    char quote = 0;
    if (at < size && (argument[at] == '\'' || argument[at] == '"')) quote = argument[at++];
    while (at < size) {
      const char c = argument[at];
      if (quote ? c == quote : is_space(c)) break;
      if (c == '\\' && at + 1 < size) {
        value += argument[at + 1];
        at += 2;
        continue;
      }
      value += c;
      ++at;
    }
    // Steps past the closing quote; when the text ended inside the quote there is nothing to skip.
    if (quote && at < size) ++at;
    pairs.emplace_back(std::move(key), std::move(value));
  }
  return pairs;
}

std::optional<VoiceModule> voice_module(const LoadedModule& module) {
  const auto pairs = argument_pairs(module.argument);
  VoiceModuleRole role;
  std::optional<std::string> marks;
  // The role comes from the module type together with our fixed device name. A loopback counts
  // only when it plays into our sink, whatever its source.
  if (module.name == kNullSink && value_of(pairs, "sink_name") == kVoiceSinkName) {
    role = VoiceModuleRole::sink;
    marks = value_of(pairs, "sink_properties");
  } else if (module.name == kRemapSource && value_of(pairs, "source_name") == kVoiceSourceName) {
    role = VoiceModuleRole::source;
    marks = value_of(pairs, "source_properties");
  } else if (module.name == kLoopback && value_of(pairs, "sink") == kVoiceSinkName) {
    role = VoiceModuleRole::own_voice;
    marks = value_of(pairs, "sink_input_properties");
  } else {
    return std::nullopt;
  }
  if (!marks) return std::nullopt;
  // The property list is itself made of key=value pairs, so it is parsed again. With the list
  // shown at properties, the owner text "1234" becomes 1234.
  const auto owner = value_of(argument_pairs(*marks), kVoiceOwnerProperty);
  const auto pid = owner ? positive_number(*owner) : std::nullopt;
  if (!pid) return std::nullopt;
  return VoiceModule{role, *pid};
}

std::vector<std::uint32_t> voice_leftovers(const std::vector<LoadedModule>& modules, int self_pid,
                                           const OwnerAlive& owner_alive) {
  std::vector<std::pair<VoiceModuleRole, std::uint32_t>> found;
  for (const auto& module : modules) {
    const auto voice = voice_module(module);
    // Skipped here are other modules, this process's own, and any whose owner still runs;
    // owner_alive is asked only about pids other than ours.
    if (!voice || voice->owner_pid == self_pid || owner_alive(voice->owner_pid)) continue;
    found.emplace_back(voice->role, module.index);
  }
  // Whatever uses the sink goes before it.
  const auto rank = [](VoiceModuleRole role) {
    return role == VoiceModuleRole::own_voice ? 0 : role == VoiceModuleRole::source ? 1 : 2;
  };
  std::stable_sort(found.begin(), found.end(),
                   [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
  std::vector<std::uint32_t> indices;
  for (const auto& [role, index] : found) indices.push_back(index);
  return indices;
}

std::optional<int> voice_holder(const std::vector<LoadedModule>& modules, int self_pid, const OwnerAlive& owner_alive) {
  // Returns the first module in listing order whose owner is another process that still runs.
  // Modules left by dead copies do not block.
  for (const auto& module : modules) {
    const auto voice = voice_module(module);
    if (voice && voice->owner_pid != self_pid && owner_alive(voice->owner_pid)) return voice->owner_pid;
  }
  return std::nullopt;
}

}  // namespace ardeno::audio
