#pragma once
// What the engine checks of every HTTP request once its headers are in and before any body is
// read: that it is addressed to this engine on loopback by the program (its own page, or its
// own fetch, which sends no Origin), and, for the key request, that it is signed with this
// start's secret and small. A web page in a browser sends another Origin; one that reaches
// the port through DNS rebinding sends another Host.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ardeno::speech {

inline constexpr std::string_view kKeyPath = "/v1/session-key";
inline constexpr std::string_view kSttPath = "/transcribe-websocket";
inline constexpr std::string_view kTtsPath = "/tts-websocket";

struct RequestHead {
  std::string method;
  std::string path;
  // A header's value, repeats joined with ", "; none when absent.
  std::function<std::optional<std::string>(std::string_view name)> header;
};

struct RequestRules {
  int port = 0;
  std::string page_origin;  // empty: only requests without an Origin
  std::size_t max_key_body_bytes = 64 * 1024;
  // The nonce of a correctly signed Authorization value; none otherwise.
  std::function<std::optional<std::string>(std::string_view authorization)> authorized_nonce;
};

struct Admitted {
  std::optional<std::string> nonce;  // a key request's
};

struct Refused {
  int status;
  std::string code;  // the key service's error code
  std::string message;
  std::optional<std::string> nonce;  // when the request was signed, so the refusal can be proven
};

std::variant<Admitted, Refused> check_request(const RequestHead& head, const RequestRules& rules);

}  // namespace ardeno::speech
