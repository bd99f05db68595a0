// Temporary keys: the run's secret, expiry and the expiry text.
#include "speech/key_store.h"

#include "speech/engine_link.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

using namespace std::chrono_literals;

// This is the store's run secret. Tests sign with it directly through the engine link helpers, as
// a client holding it would.
constexpr const char* kSecret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Keys here live 60 s. The store reads the clock through now, so tests advance time by adding to
// it. The random source fills bytes*2 characters with one letter that moves on each call, all 'a'
// and then all 'b', so successive keys differ.
struct Fixture {
  std::chrono::system_clock::time_point now{std::chrono::sys_days{std::chrono::year{2026} / 12 / 15}};
  int counter = 0;
  KeyStore store{kSecret, 60s, [this] { return now; },
                 [this](std::size_t bytes) { return std::string(bytes * 2, static_cast<char>('a' + counter++ % 26)); }};
};

// The store checks against the secret it was built with, so only the header is passed. The same
// nonce signed with a new secret is refused.
TEST(KeyStoreTest, OnlyRequestsSignedWithThisStartsSecretAreAuthorized) {
  Fixture f;
  const auto nonce = new_nonce();
  EXPECT_EQ(f.store.authorized_nonce(key_request_authorization(kSecret, nonce)), nonce);
  EXPECT_FALSE(f.store.authorized_nonce(key_request_authorization(new_secret(), nonce)));
  EXPECT_FALSE(f.store.authorized_nonce(std::string("Bearer ") + kSecret));
  EXPECT_FALSE(f.store.authorized_nonce(""));
  // Its answers carry a proof the signer can check.
  EXPECT_TRUE(answer_proven(kSecret, nonce, "{}", f.store.answer_proof(nonce, "{}")));
}

// A key is found until 59 s and gone at exactly 60 s. Appending a character to a key finds
// nothing.
TEST(KeyStoreTest, KeysOpenStreamsUntilTheyExpire) {
  Fixture f;
  const auto key = f.store.mint("tts");
  ASSERT_TRUE(f.store.find(key.api_key));
  EXPECT_EQ(f.store.find(key.api_key)->lane, "tts");
  EXPECT_FALSE(f.store.find(key.api_key + "x"));
  f.now += 59s;
  EXPECT_TRUE(f.store.find(key.api_key));
  f.now += 1s;
  EXPECT_FALSE(f.store.find(key.api_key));
}

// Twelve hours, five minutes, seven seconds and 250 ms past midnight print as 12:05:07.250, with Z
// for UTC.
TEST(KeyStoreTest, ExpiryIsWrittenAsUtcWithMilliseconds) {
  const auto at = std::chrono::sys_days{std::chrono::year{2025} / 1 / 31} + 12h + 5min + 7s + 250ms;
  EXPECT_EQ(iso8601_utc(at), "2025-01-31T12:05:07.250Z");
}

}  // namespace
}  // namespace ardeno::speech
