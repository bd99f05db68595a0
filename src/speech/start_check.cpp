// Start-message checks of the speech-to-text socket.
#include "speech/start_check.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace ardeno::speech {

namespace {

constexpr std::array<std::string_view, 3> kModels = {"stt-rt-v4", "stt-rt-v5", "stt-rt-v6"};

StreamRefusal invalid(std::string message) { return StreamRefusal{400, "invalid_request", std::move(message)}; }

std::string base_language(std::string code) {
  const auto cut = code.find_first_of("-_");
  if (cut != std::string::npos) code.resize(cut);
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  return code;
}

}  // namespace

std::variant<StreamOptions, StreamRefusal> check_start_message(const std::string& text) {
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return invalid("Start message must be a JSON object.");
  const auto string_member = [&](const char* name) -> const nlohmann::json* {
    const auto found = message.find(name);
    return found != message.end() && found->is_string() ? &*found : nullptr;
  };
  const auto* model = string_member("model");
  if (!model) return invalid("Missing required field: model");
  if (std::find(kModels.begin(), kModels.end(), model->get<std::string>()) == kModels.end())
    return StreamRefusal{400, "model_not_available", "Invalid model specified."};
  const auto* format = string_member("audio_format");
  if (!format) return invalid("Missing required field: audio_format");
  if (*format != "pcm_s16le") return invalid("Only pcm_s16le audio is supported on this computer.");
  const auto rate = message.find("sample_rate");
  const auto channels = message.find("num_channels");
  if (rate == message.end() || !rate->is_number_integer())
    return invalid("sample_rate is required for raw audio formats.");
  if (channels == message.end() || !channels->is_number_integer())
    return invalid("num_channels is required for raw audio formats.");
  if (*rate != 16000 || *channels != 1) return invalid("Only 16000 Hz mono audio is supported on this computer.");

  StreamOptions options;
  for (const auto* name : {"enable_language_identification", "enable_speaker_diarization", "enable_endpoint_detection",
                           "language_hints_strict"}) {
    const auto member = message.find(name);
    if (member != message.end() && !member->is_null() && !member->is_boolean())
      return invalid(std::string(name) + " must be a boolean.");
  }
  options.language_identification = message.value("enable_language_identification", false);
  options.diarization = message.value("enable_speaker_diarization", false);

  if (const auto hints = message.find("language_hints"); hints != message.end() && !hints->is_null()) {
    if (!hints->is_array() || !std::all_of(hints->begin(), hints->end(), [](const auto& h) {
          return h.is_string() && !h.template get<std::string>().empty();
        }))
      return invalid("language_hints must be a list of language codes.");
    // One hint is the translation target; a second one names the spoken language, which must
    // be English here.
    bool english = false;
    for (const auto& hint : *hints) english = english || base_language(hint.get<std::string>()) == "en";
    if (hints->size() > 1 && !english)
      return StreamRefusal{400, "unsupported_language", "Only English speech can be recognised on this computer."};
  }

  if (const auto translation = message.find("translation"); translation != message.end() && !translation->is_null()) {
    if (!translation->is_object()) return invalid("translation must be an object.");
    const auto type = translation->value("type", std::string());
    if (type == "two_way") return invalid("Two-way translation is not supported on this computer.");
    if (type != "one_way") return invalid("translation.type must be \"one_way\" or \"two_way\".");
    const auto target = translation->find("target_language");
    if (target == translation->end() || !target->is_string() || target->get<std::string>().empty())
      return invalid("translation.target_language is required.");
    options.target_language = base_language(target->get<std::string>());
  }
  return options;
}

}  // namespace ardeno::speech
