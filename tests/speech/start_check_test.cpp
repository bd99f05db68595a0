// The speech-to-text start message: what the engine accepts and the errors for what it cannot do.
#include "speech/start_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace ardeno::speech {
namespace {

// Every test starts from this one accepted message and changes a copy of it, so each refusal case
// below differs from an accepted message in a single field.
nlohmann::json program_start() {
  return nlohmann::json::parse(
      R"({"model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,"num_channels":1,"language_hints":["es"],)"
      R"("enable_language_identification":true,"enable_speaker_diarization":true,"enable_endpoint_detection":false,)"
      R"("translation":{"type":"one_way","target_language":"es"}})");
}

// The flags are read from the message's enable_* fields, so a change to how they map onto
// StreamOptions shows here first.
TEST(StartCheckTest, AcceptsTheProgramsStartMessage) {
  const auto checked = check_start_message(program_start().dump());
  ASSERT_TRUE(std::holds_alternative<StreamOptions>(checked));
  const auto& options = std::get<StreamOptions>(checked);
  EXPECT_EQ(options.target_language, "es");
  EXPECT_TRUE(options.diarization);
  EXPECT_TRUE(options.language_identification);
}

// A target with a script or region suffix is cut to its base language: "zh-Hans" comes back as
// "zh", and the hints "zh" and "en" must then be accepted alongside it.
TEST(StartCheckTest, ReducesTargetsToTheirBaseLanguage) {
  auto message = program_start();
  message["translation"]["target_language"] = "zh-Hans";
  message["language_hints"] = {"zh", "en"};
  const auto checked = check_start_message(message.dump());
  ASSERT_TRUE(std::holds_alternative<StreamOptions>(checked));
  EXPECT_EQ(std::get<StreamOptions>(checked).target_language, "zh");
}

// Each case is the accepted message with one change, and must come back as a StreamRefusal
// carrying the service's code and type; an unknown model gets its own type, while a missing model
// is an ordinary invalid request.
TEST(StartCheckTest, AnswersWhatItCannotDoWithTheServicesErrors) {
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> change;
    int code;
    std::string type;
  };
  const Case cases[] = {
      {"unknown model", [](auto& m) { m["model"] = "stt-async"; }, 400, "model_not_available"},
      {"no model", [](auto& m) { m.erase("model"); }, 400, "invalid_request"},
      {"float audio", [](auto& m) { m["audio_format"] = "pcm_f32le"; }, 400, "invalid_request"},
      {"8 kHz", [](auto& m) { m["sample_rate"] = 8000; }, 400, "invalid_request"},
      {"no channels", [](auto& m) { m.erase("num_channels"); }, 400, "invalid_request"},
      {"two-way",
       [](auto& m) {
         // The whole translation object is replaced, so target_language disappears along with the
         // type change.
         m["translation"] = {{"type", "two_way"}, {"language_a", "en"}, {"language_b", "es"}};
       },
       400, "invalid_request"},
      {"no target", [](auto& m) { m["translation"].erase("target_language"); }, 400, "invalid_request"},
      {"French speech",
       [](auto& m) {
         // A hint for a language outside what the engine takes is refused as unsupported, even
         // next to a supported one.
         m["language_hints"] = {"es", "fr"};
       },
       400, "unsupported_language"},
      {"hints not a list", [](auto& m) { m["language_hints"] = "en"; }, 400, "invalid_request"},
      {"flag not a bool", [](auto& m) { m["enable_speaker_diarization"] = 1; }, 400, "invalid_request"},
  };
  // Each expectation carries the case name, so a failure says which change broke.
  for (const auto& c : cases) {
    auto message = program_start();
    c.change(message);
    const auto checked = check_start_message(message.dump());
    ASSERT_TRUE(std::holds_alternative<StreamRefusal>(checked)) << c.name;
    EXPECT_EQ(std::get<StreamRefusal>(checked).code, c.code) << c.name;
    EXPECT_EQ(std::get<StreamRefusal>(checked).type, c.type) << c.name;
  }
  // Input that is not a JSON object (empty, an array, not JSON at all, or null) must be refused
  // too; only the variant is checked here, not its code or type.
  for (const auto* text : {"", "[1,2]", "not json", "null"})
    EXPECT_TRUE(std::holds_alternative<StreamRefusal>(check_start_message(text))) << text;
}

// A lone hint equal to the target is accepted even for a language refused as spoken language
// above.
TEST(StartCheckTest, OneHintIsTheTargetAndSaysNothingOfTheSpokenLanguage) {
  auto message = program_start();
  message["language_hints"] = {"fr"};
  message["translation"]["target_language"] = "fr";
  EXPECT_TRUE(std::holds_alternative<StreamOptions>(check_start_message(message.dump())));
}

}  // namespace
}  // namespace ardeno::speech
