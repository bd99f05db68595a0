#pragma once
// The local engine's loopback server (libsoup 3): the key request and the speech-to-text and
// text-to-speech sockets. Runs on the default GLib main context.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "app/result.h"
#include "speech/key_store.h"
#include "speech/stt_stream.h"
#include "speech/synthesizer.h"
#include "speech/translator.h"

namespace ardeno::speech {

struct ServerLimits {
  // The Origin of the program's pages; requests with any other Origin are refused.
  std::string page_origin;
  std::size_t max_connections = 32;  // open connections; more are closed unanswered
  std::size_t max_recognitions = 8;  // speech-to-text sockets at once
  // One WebSocket message: a start message with context, or a few seconds of audio.
  std::size_t max_frame_bytes = 64 * 1024;
  std::size_t max_key_body_bytes = 64 * 1024;
  // A socket whose client sends nothing for this long ends with the service's time-out error;
  // a connection that sends no request is closed after twice as long.
  std::chrono::seconds idle{20};
};

class SpeechServer {
 public:
  // Each speech-to-text socket decodes on a worker of its own, which posts back with `post`.
  SpeechServer(KeyStore& keys, Translator& translator, Synthesizer& synthesizer,
               SttStream::RecognizerFactory make_recognizer, LoopPoster post, ServerLimits limits);
  ~SpeechServer();
  SpeechServer(const SpeechServer&) = delete;
  SpeechServer& operator=(const SpeechServer&) = delete;

  // Listens on 127.0.0.1 only; port 0 picks a free one. Answers the port in use; the error's
  // code is EADDRINUSE when another program holds the port.
  Result<int> listen(int port);

 private:
  struct Counts;

  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  static void on_request_started(SoupServer*, SoupServerMessage* message, gpointer self);
  static void on_got_headers(SoupServerMessage* message, gpointer self);
  static void on_key_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  static void on_socket(SoupServer*, SoupServerMessage* message, const char* path, SoupWebsocketConnection* connection,
                        gpointer self);
  void answer_key_request(SoupServerMessage* message);
  void serve_socket(SoupServerMessage* message, const std::string& path, SoupWebsocketConnection* connection);

  KeyStore& keys_;
  Translator& translator_;
  Synthesizer& synthesizer_;
  SttStream::RecognizerFactory make_recognizer_;
  LoopPoster post_;
  ServerLimits limits_;
  int port_ = 0;
  std::shared_ptr<Counts> counts_;
  SoupServer* server_;
  GSocketService* service_;
};

// The key offered as the subprotocol pair "soniox-api-key", key; empty when the offer has
// another shape.
std::string offered_key(const char* protocol_header);

}  // namespace ardeno::speech
