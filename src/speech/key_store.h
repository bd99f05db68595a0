#pragma once
// Temporary speech keys of the local engine: minted only for the holder of the secret of this
// start, checked on every socket.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ardeno::speech {

struct MintedKey {
  std::string api_key;
  std::string session_id;
  std::chrono::system_clock::time_point expires_at;
  std::string lane;
};

class KeyStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using RandomHex = std::function<std::string(std::size_t bytes)>;

  KeyStore(std::string secret, std::chrono::seconds key_lifetime, Clock clock, RandomHex random_hex);

  // The nonce of a key request's Authorization signed with this start's secret; none otherwise.
  std::optional<std::string> authorized_nonce(std::string_view authorization) const;
  // The proof that goes with the answer to the request signed with `nonce`.
  std::string answer_proof(std::string_view nonce, std::string_view body) const;
  MintedKey mint(std::string lane);
  // The key's record while it may still open a stream.
  std::optional<MintedKey> find(std::string_view api_key);

 private:
  void forget_expired();

  std::string secret_;
  std::chrono::seconds key_lifetime_;
  Clock clock_;
  RandomHex random_hex_;
  std::unordered_map<std::string, MintedKey> keys_;
};

// ISO 8601 UTC with milliseconds, as the key answer's `expires_at`.
std::string iso8601_utc(std::chrono::system_clock::time_point at);

}  // namespace ardeno::speech
