// Temporary speech keys of the local engine.
#include "speech/key_store.h"

#include "speech/engine_link.h"

#include <cstdio>
#include <ctime>

namespace ardeno::speech {

KeyStore::KeyStore(std::string secret, std::chrono::seconds key_lifetime, Clock clock, RandomHex random_hex)
    : secret_(std::move(secret)),
      key_lifetime_(key_lifetime),
      clock_(std::move(clock)),
      random_hex_(std::move(random_hex)) {}

std::optional<std::string> KeyStore::authorized_nonce(std::string_view authorization) const {
  return speech::authorized_nonce(secret_, authorization);
}

std::string KeyStore::answer_proof(std::string_view nonce, std::string_view body) const {
  return speech::answer_proof(secret_, nonce, body);
}

// Expired keys are dropped first, so the map holds only live keys plus this one. With a 60 s
// lifetime, a key minted at clock time T expires at T plus 60 s.
MintedKey KeyStore::mint(std::string lane) {
  forget_expired();
  MintedKey key{.api_key = "local" + random_hex_(20),
                .session_id = "local-" + random_hex_(8),
                .expires_at = clock_() + key_lifetime_,
                .lane = std::move(lane)};
  // A repeated api_key would replace the earlier record; the caller gets its own copy of the
  // record.
  keys_[key.api_key] = key;
  return key;
}

// Expiry is applied before the lookup, so a key is found only while the clock is strictly before
// expires_at: at exactly T plus 60 s it is already gone.
std::optional<MintedKey> KeyStore::find(std::string_view api_key) {
  forget_expired();
  const auto found = keys_.find(std::string(api_key));
  if (found == keys_.end()) return std::nullopt;
  return found->second;
}

void KeyStore::forget_expired() {
  const auto now = clock_();
  std::erase_if(keys_, [&](const auto& entry) { return entry.second.expires_at <= now; });
}

// Whole seconds go through gmtime_r and the remainder becomes the fraction: a time 5234 ms past a
// whole minute prints seconds 05 and fraction .234.
std::string iso8601_utc(std::chrono::system_clock::time_point at) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));
  return text;
}

}  // namespace ardeno::speech
