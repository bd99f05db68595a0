#pragma once
// Temporary speech keys of the local engine: minted only for the holder of the per-run secret,
// checked on every socket.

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

  // True when the presented secret is the run's own (compared in constant time).
  bool secret_matches(std::string_view presented) const;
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
