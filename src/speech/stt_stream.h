#pragma once
// One speech-to-text socket: start message, audio, keepalive and end of audio in; tokens,
// translations, errors and `finished` out. Knows nothing of the network.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/result.h"
#include "speech/recognizer.h"
#include "speech/start_check.h"
#include "speech/translator.h"

namespace ardeno::speech {

class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual void send_text(const std::string& text) = 0;
  virtual void close(int code) = 0;
};

class SttStream : public std::enable_shared_from_this<SttStream> {
 public:
  using RecognizerFactory = std::function<Result<std::unique_ptr<Recognizer>>()>;

  SttStream(RecognizerFactory make_recognizer, Translator& translator, StreamOutput& output);

  void on_text(const std::string& text);
  void on_audio(std::span<const uint8_t> bytes);
  // Nothing came from the client for too long: the service's time-out error, then the close.
  void on_idle(std::chrono::seconds quiet);
  // The socket is gone: nothing more is sent.
  void on_closed();
  // Ends the stream with the service's error record and a close.
  void fail(int code, const std::string& type, const std::string& message);
  bool ended() const { return phase_ == Phase::done; }

 private:
  enum class Phase { awaiting_start, running, ending, done };

  void start(const std::string& text);
  // Answers whether the recogniser had anything to say (a guess, even unchanged, or a final).
  bool handle(std::vector<RecognitionUpdate> updates);
  void finish_final(const std::vector<RecognizedWord>& words);
  void on_translation(std::optional<std::string> translation);
  void respond();
  void finish_if_idle();
  bool translating() const;
  nlohmann::ordered_json original_token(const CaptionPiece& piece, bool final) const;
  static nlohmann::ordered_json end_marker();

  RecognizerFactory make_recognizer_;
  Translator& translator_;
  StreamOutput& output_;
  Phase phase_ = Phase::awaiting_start;
  StreamOptions options_;
  std::unique_ptr<Recognizer> recognizer_;
  std::optional<uint8_t> odd_byte_;
  long received_samples_ = 0;
  long samples_at_last_response_ = 0;
  int final_ms_ = 0;
  std::vector<nlohmann::ordered_json> outgoing_;
  std::vector<RecognizedWord> partial_;
  bool spoke_before_ = false;
  bool translated_before_ = false;
  int pending_translations_ = 0;
};

}  // namespace ardeno::speech
