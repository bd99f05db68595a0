// Loopback HTTP and WebSocket server of the local engine.
#include "speech/speech_server.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "speech/tts_socket.h"

namespace ardeno::speech {

namespace {

constexpr const char* kSttPath = "/transcribe-websocket";
constexpr const char* kTtsPath = "/tts-websocket";

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void answer_json(SoupServerMessage* message, int status, const nlohmann::ordered_json& body) {
  const auto text = body.dump();
  soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

// Ties one WebSocket connection to its protocol object and frees both when it closes.
class Connection final : public StreamOutput {
 public:
  explicit Connection(SoupWebsocketConnection* socket) : socket_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(socket))) {}
  ~Connection() override { g_object_unref(socket_); }

  void send_text(const std::string& text) override {
    if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_text(socket_, text.c_str());
  }
  void close(int code) override {
    if (soup_websocket_connection_get_state(socket_) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(socket_, static_cast<gushort>(code), nullptr);
  }

  // Owns itself from here until the socket's "closed" signal.
  template <typename Protocol>
  static void attach(std::unique_ptr<Connection> self, std::shared_ptr<Protocol> protocol) {
    auto* connection = self.release();
    connection->on_text_ = [protocol](const std::string& text) { protocol->on_text(text); };
    connection->on_binary_ = [protocol](std::span<const uint8_t> bytes) {
      if constexpr (requires { protocol->on_audio(bytes); }) protocol->on_audio(bytes);
    };
    connection->on_closed_ = [protocol] { protocol->on_closed(); };
    g_signal_connect(connection->socket_, "message", G_CALLBACK(&Connection::on_message), connection);
    g_signal_connect(connection->socket_, "closed", G_CALLBACK(&Connection::on_close), connection);
  }

 private:
  static void on_message(SoupWebsocketConnection*, gint type, GBytes* data, gpointer self) {
    auto* connection = static_cast<Connection*>(self);
    gsize size = 0;
    const auto* bytes = static_cast<const uint8_t*>(g_bytes_get_data(data, &size));
    if (type == SOUP_WEBSOCKET_DATA_TEXT)
      connection->on_text_(std::string(reinterpret_cast<const char*>(bytes), size));
    else
      connection->on_binary_(std::span<const uint8_t>(bytes, size));
  }
  static void on_close(SoupWebsocketConnection* socket, gpointer self) {
    auto* connection = static_cast<Connection*>(self);
    g_signal_handlers_disconnect_by_data(socket, self);
    connection->on_closed_();
    delete connection;
  }

  SoupWebsocketConnection* socket_;
  std::function<void(const std::string&)> on_text_;
  std::function<void(std::span<const uint8_t>)> on_binary_;
  std::function<void()> on_closed_;
};

}  // namespace

std::string offered_key(const char* protocol_header) {
  if (!protocol_header) return {};
  std::vector<std::string> offered;
  std::stringstream list(protocol_header);
  for (std::string entry; std::getline(list, entry, ',');) offered.push_back(trimmed(entry));
  if (offered.size() != 2 || offered[0] != "soniox-api-key" || offered[1].empty()) return {};
  return offered[1];
}

std::string bearer_secret(const char* authorization_header) {
  if (!authorization_header) return {};
  const std::string header = trimmed(authorization_header);
  constexpr std::string_view kScheme = "Bearer ";
  if (!header.starts_with(kScheme)) return {};
  return trimmed(header.substr(kScheme.size()));
}

SpeechServer::SpeechServer(KeyStore& keys, Translator& translator, Synthesizer& synthesizer,
                           SttStream::RecognizerFactory make_recognizer)
    : keys_(keys),
      translator_(translator),
      synthesizer_(synthesizer),
      make_recognizer_(std::move(make_recognizer)),
      server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "ardeno-speech", nullptr))) {
  soup_server_add_handler(server_, "/v1/session-key", &SpeechServer::on_key_request, this, nullptr);
  // Browsers require one of the offered subprotocols back; the key itself is never echoed.
  const char* protocols[] = {"soniox-api-key", nullptr};
  for (const char* path : {kSttPath, kTtsPath})
    soup_server_add_websocket_handler(server_, path, nullptr, const_cast<char**>(protocols), &SpeechServer::on_socket,
                                      this, nullptr);
}

SpeechServer::~SpeechServer() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

Result<int> SpeechServer::listen(int port) {
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, static_cast<guint>(port), SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string text = error ? error->message : "listen failed";
    g_clear_error(&error);
    return make_error(text);
  }
  GSList* uris = soup_server_get_uris(server_);
  const int bound = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : -1;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return bound;
}

void SpeechServer::on_key_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
  static_cast<SpeechServer*>(self)->answer_key_request(message);
}

void SpeechServer::answer_key_request(SoupServerMessage* message) {
  if (std::string(soup_server_message_get_method(message)) != "POST")
    return answer_json(message, 405, {{"code", "method_not_allowed"}, {"message", "POST only"}});
  auto* headers = soup_server_message_get_request_headers(message);
  if (!keys_.secret_matches(bearer_secret(soup_message_headers_get_one(headers, "Authorization"))))
    return answer_json(message, 401,
                       {{"code", "unauthorized"}, {"message", "This engine mints keys only for Ardeno."}});
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const auto request = nlohmann::json::parse(std::string(data ? data : "", size), nullptr, false);
  g_bytes_unref(bytes);
  if (request.is_discarded() || !request.is_object())
    return answer_json(message, 400, {{"code", "invalid_request"}, {"message", "body must be a JSON object"}});
  std::string lane = "caption";
  if (const auto found = request.find("lane"); found != request.end()) {
    if (!found->is_string() || (*found != "caption" && *found != "tts"))
      return answer_json(message, 400,
                         {{"code", "invalid_request"}, {"message", "lane must be \"caption\" or \"tts\""}});
    lane = found->get<std::string>();
  }
  const auto key = keys_.mint(lane);
  // No lease: local streams run as long as the session does.
  answer_json(message, 200,
              {{"api_key", key.api_key}, {"expires_at", iso8601_utc(key.expires_at)}, {"session_id", key.session_id}});
}

void SpeechServer::on_socket(SoupServer*, SoupServerMessage* message, const char* path,
                             SoupWebsocketConnection* connection, gpointer self) {
  static_cast<SpeechServer*>(self)->serve_socket(message, path, connection);
}

void SpeechServer::serve_socket(SoupServerMessage* message, const std::string& path, SoupWebsocketConnection* socket) {
  // Large enough for a whole start message with context.
  soup_websocket_connection_set_max_incoming_payload_size(socket, 1 << 20);
  auto connection = std::make_unique<Connection>(socket);
  auto* headers = soup_server_message_get_request_headers(message);
  const auto key = offered_key(soup_message_headers_get_one(headers, "Sec-WebSocket-Protocol"));
  if (key.empty() || !keys_.find(key)) {
    const nlohmann::ordered_json refusal{
        {"error_code", 401}, {"error_type", "unauthenticated"}, {"error_message", "Invalid or missing API key."}};
    auto body = refusal;
    if (path == kTtsPath) body = nlohmann::ordered_json{{"stream_id", ""}}, body.update(refusal);
    connection->send_text(body.dump());
    connection->close(1000);
    // Kept until the close handshake ends; it hears nothing more.
    struct Refused {
      void on_text(const std::string&) {}
      void on_closed() {}
    };
    Connection::attach(std::move(connection), std::make_shared<Refused>());
    return;
  }
  if (path == kSttPath) {
    auto* output = connection.get();
    auto stream = std::make_shared<SttStream>(make_recognizer_, translator_, *output);
    Connection::attach(std::move(connection), std::move(stream));
  } else {
    auto* output = connection.get();
    auto tts = std::make_shared<TtsSocket>(synthesizer_, *output);
    Connection::attach(std::move(connection), std::move(tts));
  }
}

}  // namespace ardeno::speech
