// Start-message checks of the speech-to-text socket.
#include "speech/start_check.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "speech/json_fields.h"

namespace ardeno::speech {

namespace {

// The model names accepted as they stand; any other value is refused later as model_not_available
// rather than invalid_request.
constexpr std::array<std::string_view, 3> kModels = {"stt-rt-v4", "stt-rt-v5", "stt-rt-v6"};
// The service's own limit on context: about 10 000 characters.
constexpr std::size_t kMaxContextChars = 10000;
constexpr std::size_t kMaxHints = 100;

// Checked by field_problem before any value below is read: the code after it takes model,
// audio_format, sample_rate and num_channels with at() and relies on that check having passed.
constexpr FieldRule kStartFields[] = {
    {"model", JsonKind::text, true, 64},
    {"audio_format", JsonKind::text, true, 64},
    {"sample_rate", JsonKind::integer, true},
    {"num_channels", JsonKind::integer, true},
    {"language_hints", JsonKind::text_list, false, kMaxHints},
    {"language_hints_strict", JsonKind::boolean},
    {"enable_language_identification", JsonKind::boolean},
    {"enable_speaker_diarization", JsonKind::boolean},
    {"enable_endpoint_detection", JsonKind::boolean},
    {"enable_reconnect", JsonKind::boolean},
    {"enable_agent_text_input", JsonKind::boolean},
    {"max_endpoint_delay_ms", JsonKind::integer},
    {"endpoint_latency_adjustment_level", JsonKind::integer},
    {"endpoint_sensitivity", JsonKind::number},
    {"idle_timeout_ms", JsonKind::integer},
    {"client_reference_id", JsonKind::text, false, 256},
    {"api_key", JsonKind::text, false, 256},
    {"context", JsonKind::object_or_text, false, kMaxContextChars},
    {"translation", JsonKind::object, false, 1024},
};

constexpr FieldRule kTranslationFields[] = {
    {"type", JsonKind::text, true, 16},
    {"target_language", JsonKind::text, false, 64},
    {"language_a", JsonKind::text, false, 64},
    {"language_b", JsonKind::text, false, 64},
};

// Every refusal built here is HTTP status 400 with error type invalid_request.
StreamRefusal invalid(std::string message) { return StreamRefusal{400, "invalid_request", std::move(message)}; }

// Keeps the part before the first '-' or '_' and lowercases it, so "en-US" gives "en" and "PT_br"
// gives "pt"; an empty code stays empty.
std::string base_language(std::string code) {
  const auto cut = code.find_first_of("-_");
  if (cut != std::string::npos) code.resize(cut);
  std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
  return code;
}

// at() throws when the field is absent and get_ref throws when it is not a string, so callers use
// this only for fields already checked.
const std::string& text(const nlohmann::json& message, const char* name) {
  return message.at(name).get_ref<const std::string&>();
}

}  // namespace

std::variant<StreamOptions, StreamRefusal> check_start_message(const std::string& message_text) {
  const auto message = nlohmann::json::parse(message_text, nullptr, false);
  // Parsing without exceptions yields a discarded value on bad JSON, so malformed text is refused
  // here instead of throwing.
  if (message.is_discarded() || !message.is_object()) return invalid("Start message must be a JSON object.");
  if (auto problem = field_problem(message, kStartFields)) return invalid(*problem);
  // The nested fields get their own rules, with "translation." put before each field name in the
  // problem text.
  if (message.contains("translation")) {
    if (auto problem = field_problem(message.at("translation"), kTranslationFields, "translation."))
      return invalid(*problem);
  }

  if (std::find(kModels.begin(), kModels.end(), text(message, "model")) == kModels.end())
    return StreamRefusal{400, "model_not_available", "Invalid model specified."};
  if (text(message, "audio_format") != "pcm_s16le")
    return invalid("Only pcm_s16le audio is supported on this computer.");
  if (message.at("sample_rate") != 16000 || message.at("num_channels") != 1)
    return invalid("Only 16000 Hz mono audio is supported on this computer.");

  StreamOptions options;
  // value() falls back to false when the flag is absent; its kind was already checked as boolean.
  options.language_identification = message.value("enable_language_identification", false);
  options.diarization = message.value("enable_speaker_diarization", false);

  if (const auto hints = message.find("language_hints"); hints != message.end()) {
    // The list kind is checked by the field rules, but empty strings still pass them, so they are
    // refused here.
    if (std::any_of(hints->begin(), hints->end(),
                    [](const auto& h) { return h.template get_ref<const std::string&>().empty(); }))
      return invalid("language_hints must be a list of language codes.");
    // One hint is the translation target; a second one names the spoken language, which must
    // be English here.
    bool english = false;
    // One English hint is enough: for ["fr", "en-GB"] the second hint sets english to true.
    for (const auto& hint : *hints) english = english || base_language(hint.get<std::string>()) == "en";
    // A single hint may be anything, since it can be the target alone: ["es"] passes, ["fr", "es"]
    // is refused, ["en-US", "es"] passes.
    if (hints->size() > 1 && !english)
      return StreamRefusal{400, "unsupported_language", "Only English speech can be recognised on this computer."};
  }

  if (const auto translation = message.find("translation"); translation != message.end()) {
    const auto& type = text(*translation, "type");
    // Tested before the one_way check so that two_way gets its own message.
    if (type == "two_way") return invalid("Two-way translation is not supported on this computer.");
    if (type != "one_way") return invalid("translation.type must be \"one_way\" or \"two_way\".");
    const auto target = translation->find("target_language");
    // The field rules leave target_language optional, so one-way translation demands it here, and
    // refuses it when empty.
    if (target == translation->end() || target->get_ref<const std::string&>().empty())
      return invalid("translation.target_language is required.");
    // Only the base code is kept, so "ES-mx" becomes "es".
    options.target_language = base_language(target->get<std::string>());
  }
  return options;
}

}  // namespace ardeno::speech
