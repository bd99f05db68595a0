// The engine's ready line as the host reads it, and the secrets of each start.
#include "speech/engine_link.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

// The line reads "ready", then the port, then comma-separated targets. A lone "-" gives an empty
// target list rather than a target named "-".
TEST(EngineReadyTest, ReadsThePortAndTheTargets) {
  const auto ready = parse_ready_line("ready 40123 es,ca,gl");
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(ready.value().port, 40123);
  EXPECT_EQ(ready.value().targets, (std::vector<std::string>{"es", "ca", "gl"}));
  const auto none = parse_ready_line("ready 5 -");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().targets.empty());
}

// What ready_line writes, parse_ready_line reads back unchanged, including an empty target list.
TEST(EngineReadyTest, TheEngineWritesWhatTheHostReads) {
  const auto read = parse_ready_line(ready_line(EngineReady{40123, {"es", "gl"}}));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().port, 40123);
  EXPECT_EQ(read.value().targets, (std::vector<std::string>{"es", "gl"}));
  EXPECT_TRUE(parse_ready_line(ready_line(EngineReady{5, {}})).value().targets.empty());
}

// Each refused line lacks a field, has a port that is not all digits, has a port of 0 or 70000, or
// has a keyword other than "ready".
TEST(EngineReadyTest, RefusesAnythingElse) {
  for (const auto* line :
       {"", "ready", "ready 80", "ready x es", "ready 70000 es", "ready 0 es", "hello 80 es", "ready 80x es"})
    EXPECT_FALSE(parse_ready_line(line).ok()) << line;
}

// authorized_nonce returns the nonce only when the header's signature matches that nonce under
// this secret. Otherwise it returns nothing.
TEST(EngineSignatureTest, ARequestIsAuthorizedOnlyWhenSignedWithTheSecretAsSent) {
  const auto secret = new_secret();
  const auto nonce = new_nonce();
  const auto authorization = key_request_authorization(secret, nonce);
  ASSERT_EQ(authorized_nonce(secret, authorization), nonce);
  // The signature is everything after the last blank.
  const auto signature = authorization.substr(authorization.rfind(' ') + 1);
  auto flipped = signature;
  // Either replacement is still a hex digit, so only the mismatch can cause the refusal.
  flipped[0] = flipped[0] == '0' ? '1' : '0';
  // A signature of upper-case A's of the right length is refused too. So is a valid header with a
  // blank after it, or one with the nonce shortened by two characters.
  const std::pair<const char*, std::string> refused[] = {
      {"another secret", key_request_authorization(new_secret(), nonce)},
      {"another nonce", "Ardeno-MAC " + new_nonce() + " " + signature},
      {"a changed signature", "Ardeno-MAC " + nonce + " " + flipped},
      {"the secret itself", "Bearer " + secret},
      {"another scheme", "Bearer " + nonce + " " + signature},
      {"no signature", "Ardeno-MAC " + nonce},
      {"a short nonce", "Ardeno-MAC " + nonce.substr(2) + " " + signature},
      {"upper-case digits", "Ardeno-MAC " + nonce + " " + std::string(signature.size(), 'A')},
      {"a trailing blank", authorization + " "},
      {"nothing", ""},
  };
  for (const auto& [name, value] : refused) EXPECT_FALSE(authorized_nonce(secret, value)) << name;
  // A string that is not a secret authorizes nothing, even against a header signed properly.
  EXPECT_FALSE(authorized_nonce("not a secret", authorization));
}

// The proof ties secret, nonce and body together. Changing any one of them, or passing an empty
// proof, fails.
TEST(EngineSignatureTest, AnAnswerIsProvenOnlyForItsOwnRequestBodyAndSecret) {
  const auto secret = new_secret();
  const auto nonce = new_nonce();
  const std::string body = R"({"api_key":"local0"})";
  const auto proof = answer_proof(secret, nonce, body);
  EXPECT_TRUE(answer_proven(secret, nonce, body, proof));
  EXPECT_FALSE(answer_proven(secret, nonce, R"({"api_key":"local1"})", proof));
  EXPECT_FALSE(answer_proven(secret, new_nonce(), body, proof));
  EXPECT_FALSE(answer_proven(new_secret(), nonce, body, proof));
  EXPECT_FALSE(answer_proven(secret, nonce, body, ""));
  // A request's signature is no proof of an answer, even over the same nonce.
  const auto authorization = key_request_authorization(secret, nonce);
  // A request's signature never passes as an answer proof, even over the same nonce with an empty
  // body.
  EXPECT_FALSE(answer_proven(secret, nonce, "", authorization.substr(authorization.rfind(' ') + 1)));
}

// random_hex(n) gives 2n lower-case hex characters, so 20 bytes give 40.
TEST(EngineSecretTest, RandomTextIsHexAndDiffers) {
  const auto a = random_hex(20), b = random_hex(20);
  EXPECT_EQ(a.size(), 40u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(is_secret(new_secret()));
  EXPECT_NE(new_secret(), new_secret());
  // Thirty-two random hex characters are not a secret, while new_secret's output is.
  EXPECT_FALSE(is_secret(random_hex(16)));
}

}  // namespace
}  // namespace ardeno::speech
