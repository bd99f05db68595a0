// The checks every request passes before its body is read.
#include "speech/request_check.h"

#include <charconv>

namespace ardeno::speech {

namespace {

Refused refused(int status, std::string code, std::string message, std::optional<std::string> nonce = {}) {
  return Refused{status, std::move(code), std::move(message), std::move(nonce)};
}

// The declared body length; none when there is no usable Content-Length.
std::optional<std::size_t> body_length(const RequestHead& head) {
  const auto length = head.header("Content-Length");
  if (!length) return std::nullopt;
  std::size_t value = 0;
  const auto* end = length->data() + length->size();
  const auto [at, error] = std::from_chars(length->data(), end, value);
  // An empty value, a sign, trailing text such as "12abc", or a number too large for size_t all
  // give none rather than a partial value.
  if (error != std::errc() || at != end || length->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::variant<Admitted, Refused> check_request(const RequestHead& head, const RequestRules& rules) {
  if (head.header("Host") != "127.0.0.1:" + std::to_string(rules.port))
    return refused(403, "forbidden", "This engine answers only at its own loopback address.");
  // A request with no Origin passes. A present Origin must equal page_origin, and when page_origin
  // is empty any Origin is refused.
  if (const auto origin = head.header("Origin"); origin && (rules.page_origin.empty() || *origin != rules.page_origin))
    return refused(403, "forbidden", "This engine answers only Ardeno's own pages.");

  // Any Transfer-Encoding value counts as a body of unknown length.
  const bool chunked = head.header("Transfer-Encoding").has_value();
  const auto length = body_length(head);
  if (head.path == kSttPath || head.path == kTtsPath) {
    if (head.method != "GET") return refused(405, "method_not_allowed", "WebSocket requests use GET.");
    // An unparsable Content-Length makes `length` none, which is not 0 and so is refused; only "0"
    // passes.
    if (chunked || (head.header("Content-Length") && length != 0))
      return refused(400, "invalid_request", "WebSocket requests carry no body.");
    return Admitted{};
  }
  if (head.path != kKeyPath) return refused(404, "not_found", "No such resource.");

  if (head.method != "POST") return refused(405, "method_not_allowed", "POST only");
  const auto authorization = head.header("Authorization");
  // The signature check runs only when both the header and the callback exist; with no callback
  // every key request is unauthorised.
  const auto nonce = authorization && rules.authorized_nonce ? rules.authorized_nonce(*authorization) : std::nullopt;
  if (!nonce) return refused(401, "unauthorized", "This engine mints keys only for Ardeno.");
  // Refusals from here on carry the nonce, since the request was signed.
  if (chunked || !length) return refused(411, "length_required", "The key request must say its length.", nonce);
  // With the default 65536-byte limit, a declared length of 65537 is refused.
  if (*length > rules.max_key_body_bytes)
    return refused(413, "payload_too_large", "The key request is too large.", nonce);
  return Admitted{nonce};
}

}  // namespace ardeno::speech
