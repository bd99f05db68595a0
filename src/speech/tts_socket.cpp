// Text-to-speech socket protocol of the local engine.
#include "speech/tts_socket.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "speech/json_fields.h"

namespace ardeno::speech {

namespace {

constexpr std::array<std::string_view, 3> kModels = {"tts-rt-v1", "tts-rt-v1-preview", "tts-rt-v2"};
constexpr std::array<int, 5> kSampleRates = {8000, 16000, 24000, 44100, 48000};
constexpr std::size_t kMaxStreams = 5;
// One frame per 100 ms; for example, 4800 samples at 48000 Hz.
constexpr int kChunkMs = 100;
// A read-aloud sentence is far shorter; eSpeak would take minutes over much more.
constexpr std::size_t kMaxTextBytes = 10000;
constexpr std::size_t kMaxStreamIdChars = 256;

// Fields any message may carry; checked before the message is read at all.
constexpr FieldRule kMessageFields[] = {
    {"keep_alive", JsonKind::boolean},
    {"stream_id", JsonKind::text, false, kMaxStreamIdChars},
    {"cancel", JsonKind::boolean},
};
constexpr FieldRule kTextFields[] = {
    {"text", JsonKind::text, true, kMaxTextBytes},
    {"text_end", JsonKind::boolean},
};
constexpr FieldRule kConfigFields[] = {
    {"model", JsonKind::text, true, 64},      {"language", JsonKind::text, true, 64},
    {"voice", JsonKind::text, true, 64},      {"audio_format", JsonKind::text, true, 64},
    {"sample_rate", JsonKind::integer, true}, {"speed", JsonKind::number},
    {"bitrate", JsonKind::integer},           {"reduce_silence", JsonKind::boolean},
    {"return_timestamps", JsonKind::boolean}, {"api_key", JsonKind::text, false, 256},
};

std::string base64(const std::vector<uint8_t>& bytes) {
  // GLib allocates the encoded string, so it is copied and then freed with g_free.
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out = text;
  g_free(text);
  return out;
}

std::vector<uint8_t> encode(const std::vector<float>& samples, std::size_t from, std::size_t to, bool as_float) {
  std::vector<uint8_t> bytes;
  bytes.reserve((to - from) * (as_float ? 4 : 2));
  for (std::size_t i = from; i < to; ++i) {
    // Clamped so the integer scaling cannot overflow.
    const float sample = std::clamp(samples[i], -1.0f, 1.0f);
    if (as_float) {
      uint32_t bits;
      // The float's bits are written low byte first.
      std::memcpy(&bits, &sample, 4);
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(bits >> (8 * b)));
    } else {
      // Scaled by 32767; for example, 0.5 gives lround(16383.5) = 16384 and -1.0 gives -32767.
      const auto value = static_cast<int16_t>(std::lround(sample * 32767.0f));
      bytes.push_back(static_cast<uint8_t>(value & 0xff));
      bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xff));
    }
  }
  return bytes;
}

const std::string& text(const nlohmann::json& message, const char* name) {
  // at() and get_ref throw when the member is missing or is not a string.
  return message.at(name).get_ref<const std::string&>();
}

}  // namespace

TtsSocket::TtsSocket(Synthesizer& synthesizer, StreamOutput& output) : synthesizer_(synthesizer), output_(output) {}

void TtsSocket::on_closed() {
  // Clearing the streams makes late synthesis answers find nothing to send to.
  closed_ = true;
  streams_.clear();
}

void TtsSocket::send(const nlohmann::ordered_json& value) {
  if (!closed_) output_.send_text(value.dump());
}

void TtsSocket::stream_error(const std::string& id, int code, const std::string& type, const std::string& message) {
  send(nlohmann::ordered_json{
      {"stream_id", id}, {"error_code", code}, {"error_type", type}, {"error_message", message}});
  send(nlohmann::ordered_json{{"stream_id", id}, {"terminated", true}});
  // Only this stream ends; the connection and the other streams go on.
  streams_.erase(id);
}

void TtsSocket::fail(int code, const std::string& type, const std::string& message) {
  if (closed_) return;
  send(nlohmann::ordered_json{
      {"stream_id", ""}, {"error_code", code}, {"error_type", type}, {"error_message", message}});
  streams_.clear();
  closed_ = true;
  output_.close(1000);
}

void TtsSocket::on_idle(std::chrono::seconds quiet) {
  // A stream still being spoken is not idle; its synthesis has a time limit of its own.
  if (closed_ || !streams_.empty()) return;
  fail(408, "request_timeout", "No message received for " + std::to_string(quiet.count()) + " seconds.");
}

void TtsSocket::on_text(const std::string& message_text) {
  if (closed_) return;
  // Parsing does not throw; malformed text becomes a discarded value and is refused.
  const auto message = nlohmann::json::parse(message_text, nullptr, false);
  if (message.is_discarded() || !message.is_object())
    return fail(400, "invalid_request", "Messages must be JSON objects.");
  // A message whose stream cannot be told is the connection's error.
  if (auto problem = field_problem(message, kMessageFields)) return fail(400, "invalid_request", *problem);
  // A keep_alive without a stream_id is pure keepalive; with one, the message is processed
  // further.
  if (message.value("keep_alive", false) && !message.contains("stream_id")) return;
  const auto id_member = message.find("stream_id");
  // An empty id counts as missing.
  if (id_member == message.end() || id_member->get_ref<const std::string&>().empty())
    return fail(400, "invalid_request", "Missing required field: stream_id");
  const auto id = id_member->get<std::string>();
  // Cancel always answers `terminated`, even for an unknown id.
  if (message.value("cancel", false)) {
    if (const auto found = streams_.find(id); found != streams_.end()) found->second.cancelled = true;
    streams_.erase(id);
    send(nlohmann::ordered_json{{"stream_id", id}, {"terminated", true}});
    return;
  }
  // A message with text or text_end adds text; any other message configures a stream.
  if (message.contains("text") || message.contains("text_end")) return add_text(id, message);
  configure(id, message);
}

void TtsSocket::configure(const std::string& id, const nlohmann::json& message) {
  const auto bad = [&](const std::string& text) { stream_error(id, 400, "invalid_request", text); };
  if (streams_.contains(id)) return bad("Stream '" + id + "' is already active.");
  if (streams_.size() >= kMaxStreams) return bad("Too many active streams on this connection.");
  if (auto problem = field_problem(message, kConfigFields)) return bad(*problem);
  const auto& model = text(message, "model");
  if (std::find(kModels.begin(), kModels.end(), model) == kModels.end()) return bad("Invalid model specified.");
  auto language = text(message, "language");
  if (language.empty()) return bad("Missing required field: language");
  // Only the base code is kept; for example, "en-US" gives "en" and "pt_BR" gives "pt".
  language = language.substr(0, language.find_first_of("-_"));
  const auto& voice = text(message, "voice");
  const auto gender = catalogue_voice_gender(voice);
  if (!gender) return bad("Invalid voice '" + voice + "'.");
  const auto& format = text(message, "audio_format");
  if (format != "pcm_f32le" && format != "pcm_s16le") return bad("audio_format must be pcm_f32le or pcm_s16le.");
  // Only the listed rates pass; for example, 44100 is accepted and 22050 is refused.
  const auto rate = message.at("sample_rate").get<long long>();
  if (std::find(kSampleRates.begin(), kSampleRates.end(), rate) == kSampleRates.end())
    return bad("Unsupported sample_rate.");
  const double speed = message.value("speed", 1.0);
  // Both bounds are inclusive: 1.3 passes and 1.31 is refused.
  if (!(speed >= 0.7 && speed <= 1.3)) return bad("speed must be from 0.7 to 1.3.");
  if (!synthesizer_.speaks(language))
    return stream_error(id, 400, "unsupported_language", "No voice for language '" + language + "' on this computer.");
  // The request text starts empty and add_text appends to it.
  streams_[id] = Stream{SynthesisRequest{"", language, *gender, speed, static_cast<int>(rate)}, format};
}

void TtsSocket::add_text(const std::string& id, const nlohmann::json& message) {
  if (auto problem = field_problem(message, kTextFields)) return stream_error(id, 400, "invalid_request", *problem);
  const auto found = streams_.find(id);
  if (found == streams_.end())
    return stream_error(id, 400, "invalid_request", "Stream '" + id + "' has no configuration.");
  auto& stream = found->second;
  if (stream.text_ended) return stream_error(id, 400, "invalid_request", "Stream '" + id + "' already ended its text.");
  const auto& piece = text(message, "text");
  // The limit applies to the whole text so far; for example, 9990 bytes plus a 20-byte piece is
  // refused.
  if (stream.request.text.size() + piece.size() > kMaxTextBytes)
    return stream_error(id, 400, "invalid_request", "text is too long.");
  stream.request.text += piece;
  // Synthesis starts only at text_end, and a later text message is refused.
  if (message.value("text_end", false)) {
    stream.text_ended = true;
    speak(id);
  }
}

void TtsSocket::speak(const std::string& id) {
  const auto& stream = streams_.at(id);
  std::weak_ptr<TtsSocket> weak = weak_from_this();
  const auto format = stream.format;
  // The request is copied into the call; the callback captures the id rather than the map entry,
  // since the map may change before it runs.
  synthesizer_.synthesize(stream.request, [weak, id, format](Result<std::vector<float>> samples) {
    const auto self = weak.lock();
    if (!self || self->closed_) return;
    const auto found = self->streams_.find(id);
    // A cancelled stream was answered already and must get no more audio.
    if (found == self->streams_.end() || found->second.cancelled) return;
    if (!samples) return self->stream_error(id, 500, "internal_error", samples.error().text);
    self->send_audio(id, format, samples.value());
  });
}

void TtsSocket::send_audio(const std::string& id, const std::string& format, const std::vector<float>& samples) {
  const int rate = streams_.at(id).request.sample_rate;
  // For example, 44100 × 100 / 1000 gives 4410 samples per frame.
  const auto chunk = static_cast<std::size_t>(rate * kChunkMs / 1000);
  const bool as_float = format == "pcm_f32le";
  std::size_t at = 0;
  // do-while, so empty audio still sends one frame carrying audio_end.
  do {
    const auto to = std::min(samples.size(), at + chunk);
    nlohmann::ordered_json frame{{"stream_id", id}, {"audio", base64(encode(samples, at, to, as_float))}};
    if (to == samples.size()) frame["audio_end"] = true;
    send(frame);
    at = to;
  } while (at < samples.size());
  send(nlohmann::ordered_json{{"stream_id", id}, {"terminated", true}});
  // Erasing the stream frees its slot toward the limit of five.
  streams_.erase(id);
}

}  // namespace ardeno::speech
