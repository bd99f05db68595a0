// Loopback HTTP and WebSocket server of the local engine.
#include "speech/speech_server.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <iostream>
#include <sstream>

#include "glib/glib_util.h"
#include "speech/engine_link.h"
#include "speech/request_check.h"
#include "speech/tts_socket.h"

namespace ardeno::speech {

namespace {

constexpr const char* kNonceKey = "ardeno-nonce";
constexpr const char* kSocketKey = "ardeno-socket";
// Frames of 20 ms for the stream's longest wait, with room for larger ones.
constexpr std::size_t kDecodeJobs = 4096;

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void answer_json(SoupServerMessage* message, int status, const nlohmann::ordered_json& body,
                 const std::string& proof = {}) {
  const auto text = body.dump();
  soup_server_message_set_status(message, static_cast<guint>(status), nullptr);
  auto* headers = soup_server_message_get_response_headers(message);
  // One request per connection: a refusal takes its connection over from libsoup (below),
  // which works only for a connection's first request.
  soup_message_headers_replace(headers, "Connection", "close");
  if (!proof.empty()) soup_message_headers_replace(headers, std::string(kProofHeader).c_str(), proof.c_str());
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

// Ties one WebSocket connection to its protocol object and frees both when it closes. The
// protocol hears every message, a time-out when its client has been quiet too long, and the
// close; whatever it throws ends this socket with the service's internal error, never the engine.
class Connection final : public StreamOutput {
 public:
  Connection(SoupWebsocketConnection* socket, std::chrono::seconds idle)
      : socket_(SOUP_WEBSOCKET_CONNECTION(g_object_ref(socket))), idle_(idle) {}
  ~Connection() override {
    if (idle_timer_) g_source_remove(idle_timer_);
  }

  void send_text(const std::string& text) override {
    if (soup_websocket_connection_get_state(socket_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_send_text(socket_.get(), text.c_str());
  }
  void close(int code) override {
    if (soup_websocket_connection_get_state(socket_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
      soup_websocket_connection_close(socket_.get(), static_cast<gushort>(code), nullptr);
  }

  // Owns itself from here until the socket's "closed" signal.
  template <typename Protocol>
  static void attach(std::unique_ptr<Connection> self, std::shared_ptr<Protocol> protocol,
                     std::function<void()> on_gone = {}) {
    auto* connection = self.release();
    connection->on_text_ = [protocol](const std::string& text) { protocol->on_text(text); };
    connection->on_binary_ = [protocol](std::span<const uint8_t> bytes) {
      if constexpr (requires { protocol->on_audio(bytes); })
        protocol->on_audio(bytes);
      else
        protocol->fail(400, "invalid_request", "Messages must be JSON text.");
    };
    connection->on_idle_ = [protocol, idle = connection->idle_] { protocol->on_idle(idle); };
    connection->fail_ = [protocol](const std::string& why) { protocol->fail(500, "internal_error", why); };
    connection->on_closed_ = [protocol, on_gone = std::move(on_gone)] {
      protocol->on_closed();
      if (on_gone) on_gone();
    };
    g_signal_connect(connection->socket_.get(), "message", G_CALLBACK(&Connection::on_message), connection);
    g_signal_connect(connection->socket_.get(), "closed", G_CALLBACK(&Connection::on_close), connection);
    connection->arm_idle();
  }

 private:
  void arm_idle() {
    if (idle_timer_) g_source_remove(idle_timer_);
    idle_timer_ = g_timeout_add_seconds(
        static_cast<guint>(idle_.count()),
        [](gpointer self) -> gboolean {
          auto* connection = static_cast<Connection*>(self);
          connection->idle_timer_ = 0;
          connection->guarded(connection->on_idle_);
          // A protocol that is still busy (a stream being spoken) is asked again later.
          if (soup_websocket_connection_get_state(connection->socket_.get()) == SOUP_WEBSOCKET_STATE_OPEN)
            connection->arm_idle();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  // A broken invariant in one socket's protocol costs that socket only.
  void guarded(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& error) {
      std::cerr << "ardeno-speech: a socket failed: " << error.what() << "\n";
      try {
        fail_("The engine could not handle this message.");
      } catch (...) {
      }
      close(1011);
    }
  }

  static void on_message(SoupWebsocketConnection*, gint type, GBytes* data, gpointer self) {
    auto* connection = static_cast<Connection*>(self);
    connection->arm_idle();
    gsize size = 0;
    const auto* bytes = static_cast<const uint8_t*>(g_bytes_get_data(data, &size));
    if (type == SOUP_WEBSOCKET_DATA_TEXT)
      connection->guarded([&] { connection->on_text_(std::string(reinterpret_cast<const char*>(bytes), size)); });
    else
      connection->guarded([&] { connection->on_binary_(std::span<const uint8_t>(bytes, size)); });
  }
  static void on_close(SoupWebsocketConnection* socket, gpointer self) {
    auto* connection = static_cast<Connection*>(self);
    g_signal_handlers_disconnect_by_data(socket, self);
    connection->guarded(connection->on_closed_);
    delete connection;
  }

  glib::GObjectPtr<SoupWebsocketConnection> socket_;
  std::chrono::seconds idle_;
  guint idle_timer_ = 0;
  std::function<void(const std::string&)> on_text_;
  std::function<void(std::span<const uint8_t>)> on_binary_;
  std::function<void()> on_idle_;
  std::function<void(const std::string&)> fail_;
  std::function<void()> on_closed_;
};

// A socket refused after the handshake: one error record, then the close.
struct RefusedSocket {
  void on_text(const std::string&) {}
  void on_idle(std::chrono::seconds) {}
  void on_closed() {}
  void fail(int, const std::string&, const std::string&) {}
};

void refuse_socket(std::unique_ptr<Connection> connection, const std::string& path, int code, const char* type,
                   const char* message) {
  nlohmann::ordered_json body;
  if (path == kTtsPath) body["stream_id"] = "";
  body["error_code"] = code;
  body["error_type"] = type;
  body["error_message"] = message;
  connection->send_text(body.dump());
  connection->close(1000);
  // Kept until the close handshake ends; it hears nothing more.
  Connection::attach(std::move(connection), std::make_shared<RefusedSocket>());
}

// A request refused once its headers are in: the answer goes out on the connection taken over
// from libsoup, which would otherwise read the whole body first. Whatever the client still sends
// is read and dropped for a moment (so that closing does not reset the connection before the
// answer is read), then the connection is closed.
class Refusal {
 public:
  static constexpr auto kLinger = std::chrono::seconds(2);
  static constexpr std::size_t kLingerBytes = 16 << 20;

  static void send(SoupServerMessage* message, int status, const std::string& body, const std::string& proof) {
    auto* refusal = new Refusal(glib::GObjectPtr<GIOStream>(soup_server_message_steal_connection(message)));
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + soup_status_get_phrase(static_cast<guint>(status)) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n";
    if (!proof.empty()) head += std::string(kProofHeader) + ": " + proof + "\r\n";
    refusal->answer_ = head + "\r\n" + body;
    g_output_stream_write_all_async(g_io_stream_get_output_stream(refusal->stream_.get()), refusal->answer_.data(),
                                    refusal->answer_.size(), G_PRIORITY_DEFAULT, refusal->cancel_.get(),
                                    &Refusal::on_written, refusal);
    refusal->timer_ = g_timeout_add_seconds(
        static_cast<guint>(kLinger.count()),
        [](gpointer self) -> gboolean {
          auto* refusal = static_cast<Refusal*>(self);
          refusal->timer_ = 0;
          g_cancellable_cancel(refusal->cancel_.get());
          return G_SOURCE_REMOVE;
        },
        refusal);
  }

 private:
  explicit Refusal(glib::GObjectPtr<GIOStream> stream) : stream_(std::move(stream)) {}
  ~Refusal() {
    if (timer_) g_source_remove(timer_);
    g_io_stream_close(stream_.get(), nullptr, nullptr);
  }

  static void on_written(GObject* out, GAsyncResult* result, gpointer self) {
    auto* refusal = static_cast<Refusal*>(self);
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(out), result, nullptr, nullptr)) return refusal->finish();
    refusal->read_more();
  }
  void read_more() {
    g_input_stream_read_async(g_io_stream_get_input_stream(stream_.get()), sink_, sizeof sink_, G_PRIORITY_DEFAULT,
                              cancel_.get(), &Refusal::on_read, this);
  }
  static void on_read(GObject* in, GAsyncResult* result, gpointer self) {
    auto* refusal = static_cast<Refusal*>(self);
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(in), result, nullptr);
    if (got <= 0 || (refusal->dropped_ += static_cast<std::size_t>(got)) > kLingerBytes) return refusal->finish();
    refusal->read_more();
  }
  void finish() { delete this; }

  glib::GObjectPtr<GIOStream> stream_;
  glib::GObjectPtr<GCancellable> cancel_{g_cancellable_new()};
  std::string answer_;
  char sink_[16384];
  std::size_t dropped_ = 0;
  guint timer_ = 0;
};

GSocket* socket_of(SoupServerMessage* message) {
  auto* remote = soup_server_message_get_remote_address(message);
  return remote ? static_cast<GSocket*>(g_object_get_data(G_OBJECT(remote), kSocketKey)) : nullptr;
}

std::optional<std::string> header_of(SoupServerMessage* message, std::string_view name) {
  const char* value =
      soup_message_headers_get_list(soup_server_message_get_request_headers(message), std::string(name).c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

struct SpeechServer::Counts {
  std::size_t connections = 0;
  std::size_t recognitions = 0;
};

std::string offered_key(const char* protocol_header) {
  if (!protocol_header) return {};
  std::vector<std::string> offered;
  std::stringstream list(protocol_header);
  for (std::string entry; std::getline(list, entry, ',');) offered.push_back(trimmed(entry));
  if (offered.size() != 2 || offered[0] != "soniox-api-key" || offered[1].empty()) return {};
  return offered[1];
}

SpeechServer::SpeechServer(KeyStore& keys, Translator& translator, Synthesizer& synthesizer,
                           SttStream::RecognizerFactory make_recognizer, LoopPoster post, ServerLimits limits)
    : keys_(keys),
      translator_(translator),
      synthesizer_(synthesizer),
      make_recognizer_(std::move(make_recognizer)),
      post_(std::move(post)),
      limits_(std::move(limits)),
      counts_(std::make_shared<Counts>()),
      server_(SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "ardeno-speech", nullptr))),
      service_(g_socket_service_new()) {
  // Compressed frames could inflate far past the frame limit; audio gains nothing from it.
  soup_server_remove_websocket_extension(server_, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
  g_signal_connect(server_, "request-started", G_CALLBACK(&SpeechServer::on_request_started), this);
  soup_server_add_handler(server_, std::string(kKeyPath).c_str(), &SpeechServer::on_key_request, this, nullptr);
  // Browsers require one of the offered subprotocols back; the key itself is never echoed.
  const char* protocols[] = {"soniox-api-key", nullptr};
  for (const auto path : {kSttPath, kTtsPath})
    soup_server_add_websocket_handler(server_, std::string(path).c_str(), nullptr, const_cast<char**>(protocols),
                                      &SpeechServer::on_socket, this, nullptr);
  g_signal_connect(service_, "incoming", G_CALLBACK(&SpeechServer::on_incoming), this);
}

SpeechServer::~SpeechServer() {
  g_socket_service_stop(service_);
  g_socket_listener_close(G_SOCKET_LISTENER(service_));
  g_signal_handlers_disconnect_by_data(service_, this);
  g_object_unref(service_);
  soup_server_disconnect(server_);
  g_signal_handlers_disconnect_by_data(server_, this);
  g_object_unref(server_);
}

Result<int> SpeechServer::listen(int port) {
  glib::GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  glib::GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(port)));
  GSocketAddress* effective = nullptr;
  GError* error = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, &effective, &error)) {
    const bool taken = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE);
    std::string text = error ? error->message : "listen failed";
    g_clear_error(&error);
    return make_error(text, taken ? EADDRINUSE : 0);
  }
  glib::GObjectPtr<GSocketAddress> bound(effective);
  port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
  g_socket_service_start(service_);
  return port_;
}

gboolean SpeechServer::on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* self = static_cast<SpeechServer*>(data);
  if (self->counts_->connections >= self->limits_.max_connections) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  ++self->counts_->connections;
  // The count goes down when libsoup lets go of the connection, whichever way it ended.
  g_object_weak_ref(
      G_OBJECT(connection),
      [](gpointer counts, GObject*) {
        auto* shared = static_cast<std::shared_ptr<Counts>*>(counts);
        --(*shared)->connections;
        delete shared;
      },
      new std::shared_ptr<Counts>(self->counts_));
  // A connection that sends nothing (no request, or a request never finished) is closed.
  auto* socket = g_socket_connection_get_socket(connection);
  g_socket_set_timeout(socket, static_cast<guint>(2 * self->limits_.idle.count()));
  glib::GObjectPtr<GSocketAddress> local(g_socket_connection_get_local_address(connection, nullptr));
  glib::GObjectPtr<GSocketAddress> remote(g_socket_connection_get_remote_address(connection, nullptr));
  // libsoup knows only the stream it is given; its messages find the socket by their peer.
  g_object_set_data_full(G_OBJECT(remote.get()), kSocketKey, g_object_ref(socket), g_object_unref);
  GError* error = nullptr;
  if (!soup_server_accept_iostream(self->server_, G_IO_STREAM(connection), local.get(), remote.get(), &error)) {
    std::cerr << "ardeno-speech: cannot take a connection: " << (error ? error->message : "?") << "\n";
    g_clear_error(&error);
  }
  return TRUE;
}

void SpeechServer::on_request_started(SoupServer*, SoupServerMessage* message, gpointer self) {
  g_signal_connect(message, "got-headers", G_CALLBACK(&SpeechServer::on_got_headers), self);
}

void SpeechServer::on_got_headers(SoupServerMessage* message, gpointer data) {
  auto* self = static_cast<SpeechServer*>(data);
  const RequestHead head{
      .method = soup_server_message_get_method(message),
      .path = g_uri_get_path(soup_server_message_get_uri(message)),
      .header = [message](std::string_view name) { return header_of(message, name); },
  };
  const RequestRules rules{
      .port = self->port_,
      .page_origin = self->limits_.page_origin,
      .max_key_body_bytes = self->limits_.max_key_body_bytes,
      .authorized_nonce =
          [self](std::string_view authorization) { return self->keys_.authorized_nonce(authorization); },
  };
  const auto verdict = check_request(head, rules);
  if (const auto* refusal = std::get_if<Refused>(&verdict)) {
    // Answered here, so the body is never read.
    const auto body = nlohmann::ordered_json{{"code", refusal->code}, {"message", refusal->message}}.dump();
    Refusal::send(message, refusal->status, body,
                  refusal->nonce ? self->keys_.answer_proof(*refusal->nonce, body) : std::string());
    return;
  }
  if (const auto& nonce = std::get<Admitted>(verdict).nonce)
    g_object_set_data_full(G_OBJECT(message), kNonceKey, g_strdup(nonce->c_str()), g_free);
  // A socket's reader is made as the handshake ends and would keep the connection's time-out
  // for quiet requests: a client rightly waiting longer (for the finals of a backlog) would lose
  // its socket without a close frame. Open sockets have their protocol's idle timer instead.
  // (libsoup closes the connection of a handshake it refuses.)
  if (head.path == kSttPath || head.path == kTtsPath)
    if (auto* socket = socket_of(message)) g_socket_set_timeout(socket, 0);
}

void SpeechServer::on_key_request(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
  static_cast<SpeechServer*>(self)->answer_key_request(message);
}

void SpeechServer::answer_key_request(SoupServerMessage* message) {
  const auto* nonce_data = static_cast<const char*>(g_object_get_data(G_OBJECT(message), kNonceKey));
  if (!nonce_data) return answer_json(message, 401, {{"code", "unauthorized"}, {"message", "Not signed."}});
  const std::string nonce = nonce_data;
  const auto answer = [&](int status, const nlohmann::ordered_json& body) {
    answer_json(message, status, body, keys_.answer_proof(nonce, body.dump()));
  };
  SoupMessageBody* body = soup_server_message_get_request_body(message);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const auto request = nlohmann::json::parse(std::string(data ? data : "", size), nullptr, false);
  g_bytes_unref(bytes);
  if (request.is_discarded() || !request.is_object())
    return answer(400, {{"code", "invalid_request"}, {"message", "body must be a JSON object"}});
  std::string lane = "caption";
  if (const auto found = request.find("lane"); found != request.end()) {
    if (!found->is_string() || (*found != "caption" && *found != "tts"))
      return answer(400, {{"code", "invalid_request"}, {"message", "lane must be \"caption\" or \"tts\""}});
    lane = found->get<std::string>();
  }
  const auto key = keys_.mint(lane);
  // No lease: local streams run as long as the session does.
  answer(200, {{"api_key", key.api_key}, {"expires_at", iso8601_utc(key.expires_at)}, {"session_id", key.session_id}});
}

void SpeechServer::on_socket(SoupServer*, SoupServerMessage* message, const char* path,
                             SoupWebsocketConnection* connection, gpointer self) {
  static_cast<SpeechServer*>(self)->serve_socket(message, path, connection);
}

void SpeechServer::serve_socket(SoupServerMessage* message, const std::string& path, SoupWebsocketConnection* socket) {
  soup_websocket_connection_set_max_incoming_payload_size(socket, limits_.max_frame_bytes);
  auto connection = std::make_unique<Connection>(socket, limits_.idle);
  auto* headers = soup_server_message_get_request_headers(message);
  const auto key = offered_key(soup_message_headers_get_one(headers, "Sec-WebSocket-Protocol"));
  if (key.empty() || !keys_.find(key))
    return refuse_socket(std::move(connection), path, 401, "unauthenticated", "Invalid or missing API key.");
  auto* output = connection.get();
  if (path == kSttPath) {
    if (counts_->recognitions >= limits_.max_recognitions)
      return refuse_socket(std::move(connection), path, 429, "max_concurrent_connections_reached",
                           "Too many speech-to-text streams at once on this computer.");
    ++counts_->recognitions;
    // The stream bounds its waiting audio itself; this bound only backs it up.
    auto worker = std::make_shared<SerialWorker>(post_, kDecodeJobs);
    auto stream = std::make_shared<SttStream>(
        make_recognizer_, [worker](SerialWorker::Job job) { return worker->submit(std::move(job)); }, translator_,
        *output);
    Connection::attach(std::move(connection), std::move(stream), [counts = counts_, worker] {
      --counts->recognitions;
      // Waits for the frame being decoded; the frames behind it are dropped.
      worker->stop();
    });
  } else {
    auto tts = std::make_shared<TtsSocket>(synthesizer_, *output);
    Connection::attach(std::move(connection), std::move(tts));
  }
}

}  // namespace ardeno::speech
