#pragma once
// One speech-to-text socket: start message, audio, keepalive and end of audio in; tokens,
// translations, errors and `finished` out. Knows nothing of the network.

#include <atomic>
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
#include "speech/serial_worker.h"
#include "speech/start_check.h"
#include "speech/translator.h"

namespace ardeno::speech {

class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual void send_text(const std::string& text) = 0;
  virtual void close(int code) = 0;
};

// Audio waiting to be decoded, at most; more means the computer cannot keep up with the stream,
// which then ends with the service's overload error rather than losing audio unseen. Well above
// the few seconds a client replays at once after a reconnection.
inline constexpr std::chrono::milliseconds kMaxWaitingAudio{30000};

class SttStream : public std::enable_shared_from_this<SttStream> {
 public:
  using RecognizerFactory = std::function<Result<std::unique_ptr<Recognizer>>()>;
  // Hands a job to the stream's own worker: the recogniser is made and fed there only, one job
  // at a time in order, and each job's step runs on the loop. False when the job was refused.
  using DecodeQueue = std::function<bool(SerialWorker::Job)>;

  SttStream(RecognizerFactory make_recognizer, DecodeQueue decode, Translator& translator, StreamOutput& output);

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

  // What the worker side of a stream owns; outlives the stream while jobs hold it.
  struct Decoding {
    std::unique_ptr<Recognizer> recognizer;
    std::atomic<long> waiting_samples = 0;
  };
  using Decode = std::function<std::vector<RecognitionUpdate>(Recognizer&)>;
  using Then = std::function<void(SttStream&, std::vector<RecognitionUpdate>)>;

  void start(const std::string& text);
  // Runs `decode` on the worker (nothing when the recogniser could not be made) and `then` with
  // its updates on the loop, unless the stream has ended by then. False when refused, after
  // ending the stream with the overload error.
  bool queue(Decode decode, Then then, long samples = 0);
  // Ends the stream with the service's overload error; answers false.
  bool overloaded();
  void decoded(std::vector<RecognitionUpdate> updates, long samples_through);
  void end_of_audio();
  // Answers whether the recogniser had anything to say (a guess, even unchanged, or a final).
  bool handle(std::vector<RecognitionUpdate> updates);
  void finish_final(const std::vector<RecognizedWord>& words);
  void on_translation(std::optional<std::string> translation);
  void respond();
  void finish_if_idle();
  // Marks the stream done and lets the translator know its target is no longer used by it.
  void end();
  bool translating() const;
  nlohmann::ordered_json original_token(const CaptionPiece& piece, bool final) const;
  static nlohmann::ordered_json end_marker();

  RecognizerFactory make_recognizer_;
  DecodeQueue decode_;
  std::shared_ptr<Decoding> decoding_ = std::make_shared<Decoding>();
  Translator& translator_;
  StreamOutput& output_;
  Phase phase_ = Phase::awaiting_start;
  StreamOptions options_;
  bool prepared_target_ = false;
  std::optional<uint8_t> odd_byte_;
  long received_samples_ = 0;
  // Through the last decoded frame; what the responses report as processed.
  long decoded_samples_ = 0;
  bool all_decoded_ = false;  // the end of audio has been decoded
  long samples_at_last_response_ = 0;
  int final_ms_ = 0;
  std::vector<nlohmann::ordered_json> outgoing_;
  std::vector<RecognizedWord> partial_;
  bool spoke_before_ = false;
  bool translated_before_ = false;
  int pending_translations_ = 0;
};

}  // namespace ardeno::speech
