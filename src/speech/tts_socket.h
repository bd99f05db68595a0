#pragma once
// One text-to-speech socket: stream configurations, texts and cancels in; audio chunks,
// `audio_end`, `terminated` and errors out. Knows nothing of the network.

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "speech/stt_stream.h"
#include "speech/synthesizer.h"

namespace ardeno::speech {

class TtsSocket : public std::enable_shared_from_this<TtsSocket> {
 public:
  TtsSocket(Synthesizer& synthesizer, StreamOutput& output);

  void on_text(const std::string& text);
  // Nothing came from the client for too long while no stream was being spoken.
  void on_idle(std::chrono::seconds quiet);
  void on_closed();
  // The connection's error (stream_id ""), then the close.
  void fail(int code, const std::string& type, const std::string& message);

 private:
  struct Stream {
    SynthesisRequest request;
    std::string format;
    bool text_ended = false;
    bool cancelled = false;
  };

  void configure(const std::string& id, const nlohmann::json& message);
  void add_text(const std::string& id, const nlohmann::json& message);
  void speak(const std::string& id);
  void send_audio(const std::string& id, const std::string& format, const std::vector<float>& samples);
  void stream_error(const std::string& id, int code, const std::string& type, const std::string& message);
  void send(const nlohmann::ordered_json& value);

  Synthesizer& synthesizer_;
  StreamOutput& output_;
  std::map<std::string, Stream> streams_;
  bool closed_ = false;
};

}  // namespace ardeno::speech
