// The program's and the engine's shared terms.
#include "speech/engine_link.h"

#include <sodium.h>

#include <array>
#include <sstream>
#include <stdexcept>

namespace ardeno::speech {

namespace {

// The trailing space is part of the scheme, so the prefix check and its removal in
// authorized_nonce also take the blank before the nonce.
constexpr std::string_view kScheme = "Ardeno-MAC ";
// 32 bytes is crypto_auth's key size, as the static_assert in key_of checks, so a secret is 64 hex
// digits.
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kNonceBytes = 16;
// Each signature says what it signs, so that one can never stand in for the other.
constexpr std::string_view kRequestPurpose = "ardeno-speech key request\n";
constexpr std::string_view kAnswerPurpose = "ardeno-speech key answer\n";

using Mac = std::array<unsigned char, crypto_auth_BYTES>;

// Called before every libsodium use. sodium_init may run repeatedly and returns 1 once it has
// already succeeded, so only a negative result is a failure.
void start_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

// Exactly 2 × bytes lowercase hex digits; uppercase fails, matching sodium_bin2hex's lowercase
// output. Example: 16 bytes need 32 characters.
bool is_hex(std::string_view text, std::size_t bytes) {
  return text.size() == bytes * 2 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Expects `secret` to pass is_secret: its 64 digits then fill the 32-byte key exactly.
std::array<unsigned char, crypto_auth_KEYBYTES> key_of(std::string_view secret) {
  static_assert(crypto_auth_KEYBYTES == kSecretBytes);
  std::array<unsigned char, crypto_auth_KEYBYTES> key{};
  sodium_hex2bin(key.data(), key.size(), secret.data(), secret.size(), nullptr, nullptr, nullptr);
  return key;
}

Mac sign(std::string_view secret, std::string_view message) {
  start_sodium();
  Mac mac{};
  const auto key = key_of(secret);
  crypto_auth(mac.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(), key.data());
  return mac;
}

// The secret and the MAC are rejected before decoding if malformed, so hex2bin always sees exactly
// the right number of digits. crypto_auth_verify then decides the match.
bool signed_by(std::string_view secret, std::string_view message, std::string_view mac_hex) {
  if (!is_secret(secret) || !is_hex(mac_hex, crypto_auth_BYTES)) return false;
  start_sodium();
  Mac mac{};
  sodium_hex2bin(mac.data(), mac.size(), mac_hex.data(), mac_hex.size(), nullptr, nullptr, nullptr);
  const auto key = key_of(secret);
  return crypto_auth_verify(mac.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                            key.data()) == 0;
}

// bin2hex writes a terminating NUL, hence the extra byte that is popped afterwards. A 32-byte MAC
// becomes 64 characters.
std::string hex(const Mac& mac) {
  std::string text(mac.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), mac.data(), mac.size());
  text.pop_back();
  return text;
}

// The signed message is the purpose line, the nonce, a newline, then the body. The distinct
// purpose prefixes keep a request signature from verifying as an answer signature.
std::string joined(std::string_view purpose, std::string_view nonce, std::string_view body = {}) {
  std::string message(purpose);
  message += nonce;
  message += '\n';
  message += body;
  return message;
}

}  // namespace

// The same encoding as hex(): 16 random bytes give 32 digits, and 32 give 64.
std::string random_hex(std::size_t bytes) {
  start_sodium();
  std::vector<unsigned char> raw(bytes);
  randombytes_buf(raw.data(), raw.size());
  std::string text(bytes * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), raw.data(), raw.size());
  text.pop_back();
  return text;
}

std::string new_secret() { return random_hex(kSecretBytes); }

bool is_secret(std::string_view text) { return is_hex(text, kSecretBytes); }

std::string new_nonce() { return random_hex(kNonceBytes); }

// Targets are joined with commas, and "-" stands for an empty list, so the line always has the
// three words parse_ready_line reads. Example: port 8080 with fr and es gives "ready 8080 fr,es".
std::string ready_line(const EngineReady& ready) {
  std::string targets;
  for (const auto& target : ready.targets) targets += (targets.empty() ? "" : ",") + target;
  return "ready " + std::to_string(ready.port) + " " + (targets.empty() ? "-" : targets);
}

// Reads exactly three whitespace-separated words and ignores anything after the third. Empty
// entries from doubled commas are dropped.
Result<EngineReady> parse_ready_line(const std::string& line) {
  std::istringstream words(line);
  std::string word, port_text, targets_text;
  if (!(words >> word >> port_text >> targets_text) || word != "ready")
    return make_error("unexpected engine greeting: " + line);
  EngineReady ready;
  try {
    std::size_t used = 0;
    ready.port = std::stoi(port_text, &used);
    // stoi throws on text that is not a number and on overflow. Trailing characters such as "80x",
    // and ports outside 1–65535, are sent through the same throw so that every bad port gets one
    // message.
    if (used != port_text.size() || ready.port <= 0 || ready.port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return make_error("unexpected engine port: " + port_text);
  }
  if (targets_text != "-") {
    std::stringstream list(targets_text);
    for (std::string target; std::getline(list, target, ',');)
      if (!target.empty()) ready.targets.push_back(target);
  }
  return ready;
}

// The MAC covers the request purpose and the nonce, so the value proves the caller holds the
// secret without carrying it.
std::string key_request_authorization(std::string_view secret, std::string_view nonce) {
  return std::string(kScheme) + std::string(nonce) + " " + hex(sign(secret, joined(kRequestPurpose, nonce)));
}

// Returns the nonce only when the scheme matches, the nonce is 32 hex digits, and the MAC over the
// request purpose and that nonce verifies. The caller needs the nonce to bind its answer proof to
// the request.
std::optional<std::string> authorized_nonce(std::string_view secret, std::string_view authorization) {
  if (!authorization.starts_with(kScheme)) return std::nullopt;
  authorization.remove_prefix(kScheme.size());
  const auto blank = authorization.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto nonce = authorization.substr(0, blank);
  if (!is_hex(nonce, kNonceBytes)) return std::nullopt;
  if (!signed_by(secret, joined(kRequestPurpose, nonce), authorization.substr(blank + 1))) return std::nullopt;
  return std::string(nonce);
}

// Purpose, nonce and body are signed together. A proof moved onto another body, or onto the answer
// to another request, therefore fails answer_proven.
std::string answer_proof(std::string_view secret, std::string_view nonce, std::string_view body) {
  return hex(sign(secret, joined(kAnswerPurpose, nonce, body)));
}

bool answer_proven(std::string_view secret, std::string_view nonce, std::string_view body, std::string_view proof) {
  return signed_by(secret, joined(kAnswerPurpose, nonce, body), proof);
}

}  // namespace ardeno::speech
