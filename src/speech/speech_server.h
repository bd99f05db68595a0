#pragma once
// The local engine's loopback server (libsoup 3): the key request and the speech-to-text and
// text-to-speech sockets. Runs on the default GLib main context.

#include <libsoup/soup.h>

#include <memory>

#include "app/result.h"
#include "speech/key_store.h"
#include "speech/stt_stream.h"
#include "speech/synthesizer.h"
#include "speech/translator.h"

namespace ardeno::speech {

class SpeechServer {
 public:
  SpeechServer(KeyStore& keys, Translator& translator, Synthesizer& synthesizer,
               SttStream::RecognizerFactory make_recognizer);
  ~SpeechServer();
  SpeechServer(const SpeechServer&) = delete;
  SpeechServer& operator=(const SpeechServer&) = delete;

  // Listens on 127.0.0.1 only; port 0 picks a free one. Answers the port in use.
  Result<int> listen(int port);

 private:
  static void on_key_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);
  static void on_socket(SoupServer*, SoupServerMessage* message, const char* path, SoupWebsocketConnection* connection,
                        gpointer self);
  void answer_key_request(SoupServerMessage* message);
  void serve_socket(SoupServerMessage* message, const std::string& path, SoupWebsocketConnection* connection);

  KeyStore& keys_;
  Translator& translator_;
  Synthesizer& synthesizer_;
  SttStream::RecognizerFactory make_recognizer_;
  SoupServer* server_;
};

// The key offered as the subprotocol pair "soniox-api-key", key; empty when the offer has
// another shape.
std::string offered_key(const char* protocol_header);

// The secret of an "Authorization: Bearer <secret>" header; empty otherwise.
std::string bearer_secret(const char* authorization_header);

}  // namespace ardeno::speech
