#pragma once
// Reads a speech-to-text start message and answers what this engine cannot do with the online
// service's error records.

#include <optional>
#include <string>
#include <variant>

namespace ardeno::speech {

struct StreamOptions {
  std::optional<std::string> target_language;  // base code; none without translation
  bool language_identification = false;
  bool diarization = false;
};

struct StreamRefusal {
  int code;
  std::string type;
  std::string message;
};

std::variant<StreamOptions, StreamRefusal> check_start_message(const std::string& text);

}  // namespace ardeno::speech
