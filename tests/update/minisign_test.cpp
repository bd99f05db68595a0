// Signatures made by the minisign tool verify; every alteration is refused.
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "minisign_fixture.h"

namespace ardeno::update {
namespace {

using testing::MinisignKeyPair;

// Byte i is (i * 37) mod 256; for example, i = 7 gives 259 mod 256 = 3. Because 37 is odd, every
// byte value occurs and the pattern repeats every 256 bytes.
std::string payload() {
  std::string bytes;
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>((i * 37) % 256);
  return bytes;
}

// Flips one bit of the base64 line `line` (0-based) of a signature file's text.
std::string flip_in_line(const std::string& text, int line, std::size_t byte) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  // The line is decoded, bit 0 of the chosen byte is flipped, and the line is re-encoded. The text
  // before the line and the text from its ending newline on are kept unchanged. value() presumes
  // the line decodes.
  auto raw = decode_base64(text.substr(start, text.find('\n', start) - start)).value();
  raw[byte] = static_cast<char>(raw[byte] ^ 1);
  return text.substr(0, start) + testing::base64(raw) + text.substr(text.find('\n', start));
}

TEST(MinisignTest, SignaturesOfTheMinisignToolVerifyInBothFormatsAndAnswerTheTrustedComment) {
  MinisignKeyPair maker("maker");
  ASSERT_TRUE(maker.ok());
  const auto key = parse_minisign_key_setting(maker.setting());
  ASSERT_TRUE(key.ok()) << key.error().text;
  // The setting is the base64 of the whole key file. 152 characters are 38 groups of four, which
  // encode a file of 112 to 114 bytes.
  EXPECT_EQ(maker.setting().size(), 152u);
  const auto file = std::filesystem::temp_directory_path() / ("ardeno-signed-" + std::to_string(::getpid()));
  testing::write_file(file, payload());
  const std::string comment = "version:0.6.0 platform:linux-x86_64 file:Ardeno_0.6.0_x64-portable.tar.gz";
  // Both the prehashed default and the legacy format must verify from memory and from the file.
  // Each time, verification must return the trusted comment the tool was given.
  for (const bool legacy : {false, true}) {
    const auto signature = maker.sign(payload(), legacy, comment);
    ASSERT_FALSE(signature.empty());
    const auto verified = minisign_verify(payload(), signature, key.value());
    ASSERT_TRUE(verified.ok()) << (legacy ? "legacy: " : "prehashed: ") << verified.error().text;
    EXPECT_EQ(verified.value(), comment);
    const auto from_file = minisign_verify_file(file, signature, key.value());
    ASSERT_TRUE(from_file.ok()) << (legacy ? "legacy file: " : "prehashed file: ") << from_file.error().text;
    EXPECT_EQ(from_file.value(), comment);
    // An empty message must still produce a signature that verifies, in both formats.
    EXPECT_TRUE(minisign_verify("", maker.sign("", legacy), key.value()).ok()) << "an empty file";
  }
  std::filesystem::remove(file);
}

TEST(MinisignTest, RefusesEveryAlteration) {
  MinisignKeyPair maker("maker");
  MinisignKeyPair other("other");
  ASSERT_TRUE(maker.ok() && other.ok());
  const auto key = parse_minisign_key_setting(maker.setting()).value();
  const auto bytes = payload();
  const auto good = maker.sign(bytes);
  auto flipped = bytes;
  // Bit 4 of byte 40000, in the middle of the payload, is changed. For the legacy signature the
  // first byte is flipped instead.
  flipped[40000] = static_cast<char>(flipped[40000] ^ 0x10);
  auto legacy_flipped = bytes;
  legacy_flipped[0] = static_cast<char>(legacy_flipped[0] ^ 1);
  // The search starts after the first line, and the 17 characters of "trusted comment: " are
  // skipped. trusted_at thus points at the comment's first character. It becomes 'x', or 'y' if it
  // was already 'x', so it always differs.
  const auto trusted_at = good.find("trusted comment: ", good.find('\n')) + 17;
  auto comment_changed = good;
  comment_changed[trusted_at] = comment_changed[trusted_at] == 'x' ? 'y' : 'x';

  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    std::string error;
  };
  const Case cases[] = {
      {"one bit of the file", flipped, good, "the update does not match its signature"},
      {"one bit of the file, legacy", legacy_flipped, maker.sign(bytes, true),
       "the update does not match its signature"},
      {"one bit of the signature", bytes, flip_in_line(good, 1, 20), "the update does not match its signature"},
      {"one bit of the key id", bytes, flip_in_line(good, 1, 3), "the update was signed with another key"},
      {"one bit of the global signature", bytes, flip_in_line(good, 3, 5),
       "the update signature's trusted comment does not match"},
      {"the trusted comment", bytes, comment_changed, "the update signature's trusted comment does not match"},
      {"another key", bytes, other.sign(bytes), "the update was signed with another key"},
      {"not a signature", bytes, "hello\n", "the update signature is malformed"},
      {"truncated", bytes, good.substr(0, good.find("trusted comment")), "the update signature is malformed"},
  };
  const auto file = std::filesystem::temp_directory_path() / ("ardeno-altered-" + std::to_string(::getpid()));
  // Each case is checked in memory and through a file, and both paths must give the same message.
  for (const auto& c : cases) {
    const auto result = minisign_verify(c.bytes, c.signature, key);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().text, c.error) << c.name;
    testing::write_file(file, c.bytes);
    const auto from_file = minisign_verify_file(file, c.signature, key);
    ASSERT_FALSE(from_file.ok()) << c.name << " (file)";
    EXPECT_EQ(from_file.error().text, c.error) << c.name << " (file)";
  }
  std::filesystem::remove(file);
}

TEST(MinisignTest, KeySettingsThatAreNotKeysAreRefused) {
  MinisignKeyPair maker("maker");
  ASSERT_TRUE(maker.ok());
  const std::string text = maker.public_key_text();
  // The key line is the 56 base64 characters on the second line of the key file. They encode the
  // algorithm tag, the key id and the 32-byte key.
  const std::string key_line = text.substr(text.find('\n') + 1, 56);
  struct Case {
    const char* name;
    std::string setting;
  };
  // A key setting must be base64 of the complete key file, comment line included. The bare key
  // line, a key without its comment line and a shortened key are all refused.
  const Case cases[] = {
      {"empty", ""},
      {"not base64", "!!!!"},
      {"the bare key line", key_line},
      {"no comment line", testing::base64(key_line + "\n")},
      {"a short key", testing::base64("untrusted comment: x\n" + key_line.substr(0, 40) + "\n")},
  };
  for (const auto& c : cases) EXPECT_FALSE(parse_minisign_key_setting(c.setting).ok()) << c.name;
  // The unencoded file text is accepted by parse_minisign_key_text.
  EXPECT_TRUE(parse_minisign_key_text(text).ok());
}

}  // namespace
}  // namespace ardeno::update
