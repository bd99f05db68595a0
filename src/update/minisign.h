#pragma once
// minisign (Ed25519) signatures: the public key setting and the check of a signature over the
// exact bytes of a file, including the signed trusted comment. Uses libsodium.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno::update {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The key file's text form: an untrusted comment line, then the base64 key line.
Result<MinisignKey> parse_minisign_key_text(std::string_view text);
// The program's setting: that text base64-encoded once more (152 characters).
Result<MinisignKey> parse_minisign_key_setting(std::string_view setting);

// Checks `signature_text` (a signature file's text form) over `bytes` with `key`: the key id,
// the signature over the file (plain or BLAKE2b-prehashed) and the global signature over the
// trusted comment, whose text it answers. Any failure is an error naming what did not match.
Result<std::string> minisign_verify(std::string_view bytes, std::string_view signature_text, const MinisignKey& key);
// The same over the file at `path`, read piece by piece (a prehashed signature never holds the
// file in memory).
Result<std::string> minisign_verify_file(const std::filesystem::path& path, std::string_view signature_text,
                                         const MinisignKey& key);

// The base64 text of a standard (padded) encoding, decoded; nullopt when it is not one.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace ardeno::update
