// minisign public keys and signature checks over libsodium.
#include "update/minisign.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace ardeno::update {

namespace {

// kTrusted carries its trailing space, so it is stripped with the prefix when the comment text is
// taken.
constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// sodium_init runs once, as the function-local static is initialised once, and its outcome is
// remembered for every later call.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits at '\n', dropping one trailing '\r' per line; a final newline adds no empty line, but
// inner blank lines are kept: "a\r\nb\n" gives "a", "b" and "\n\n" gives two empty lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Room for the decoded bytes plus slack: 56 characters give 42 + 3 = 45 bytes, and `length`
  // trims it afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // No characters are skipped, and `end` must reach the end of the text, so trailing whitespace or
  // junk makes the whole text invalid.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

Result<MinisignKey> parse_minisign_key_text(std::string_view text) {
  const auto lines = lines_of(text);
  // Only the first two lines are read; anything after them is ignored.
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return make_error("the update public key is not a minisign public key");
  const auto raw = decode_base64(lines[1]);
  // The 42 decoded bytes are two algorithm bytes "Ed", eight key-id bytes and a 32-byte public
  // key, as the copies at offsets 2 and 10 read them.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0)
    return make_error("the update public key is not a minisign Ed25519 public key");
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.public_key.data(), raw->data() + 10, 32);
  return key;
}

Result<MinisignKey> parse_minisign_key_setting(std::string_view setting) {
  if (setting.empty()) return make_error("no update public key is configured");
  // The setting is decoded twice: it is base64 of the key text, whose second line is base64 again.
  const auto text = decode_base64(setting);
  if (!text) return make_error("the update public key is not base64");
  return parse_minisign_key_text(*text);
}

namespace {

// A signature file's parts, checked against the key's id.
struct SignatureParts {
  bool prehashed = false;
  std::string signature;  // over the file (or its digest)
  std::string comment;    // the trusted comment's text
  std::string global;     // over the signature and the comment
};

Result<SignatureParts> signature_parts(std::string_view signature_text, const MinisignKey& key) {
  if (!sodium_ready()) return make_error("signature check unavailable: libsodium did not start");
  const auto lines = lines_of(signature_text);
  // Four lines are required: untrusted comment, signature, trusted comment, global signature;
  // further lines are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return make_error("the update signature is malformed");
  const auto signature = decode_base64(lines[1]);
  const auto global = decode_base64(lines[3]);
  // 74 bytes are two algorithm bytes, eight key-id bytes and a 64-byte signature from offset 10;
  // the global signature must be exactly crypto_sign_BYTES.
  if (!signature || signature->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return make_error("the update signature is malformed");
  const std::string_view algorithm(signature->data(), 2);
  // "Ed" signs the file itself and "ED" its digest; any other pair is refused before the key id is
  // compared.
  if (algorithm != "Ed" && algorithm != "ED") return make_error("the update signature uses an unknown algorithm");
  // A different key id fails before any signature is verified.
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0)
    return make_error("the update was signed with another key");
  return SignatureParts{.prehashed = algorithm == "ED",
                        .signature = signature->substr(10),
                        .comment = std::string(lines[2].substr(kTrusted.size())),
                        .global = *global};
}

bool signs(const SignatureParts& parts, const unsigned char* message, std::size_t length, const MinisignKey& key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(parts.signature.data()), message, length,
                                     key.public_key.data()) == 0;
}

// The trusted comment is signed together with the file's signature.
Result<std::string> trusted_comment(const SignatureParts& parts, const MinisignKey& key) {
  // The signed message is the 64 signature bytes followed by the comment text without its prefix,
  // so an altered comment fails even when the file's signature holds.
  const std::string signed_comment = parts.signature + parts.comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(parts.global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return make_error("the update signature's trusted comment does not match");
  return parts.comment;
}

constexpr std::string_view kMismatch = "the update does not match its signature";

}  // namespace

// The comment text is answered only after both the file signature and the global signature hold.
Result<std::string> minisign_verify(std::string_view bytes, std::string_view signature_text, const MinisignKey& key) {
  auto parts = signature_parts(signature_text, key);
  if (!parts) return parts.error();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  bool file_ok = false;
  if (parts.value().prehashed) {
    // Prehashed: the signature covers the BLAKE2b-512 digest of the file.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    // An unkeyed digest of crypto_generichash_BYTES_MAX bytes over the whole input in one call.
    crypto_generichash(digest, sizeof digest, data, bytes.size(), nullptr, 0);
    file_ok = signs(parts.value(), digest, sizeof digest, key);
  } else {
    file_ok = signs(parts.value(), data, bytes.size(), key);
  }
  if (!file_ok) return make_error(std::string(kMismatch));
  return trusted_comment(parts.value(), key);
}

Result<std::string> minisign_verify_file(const std::filesystem::path& path, std::string_view signature_text,
                                         const MinisignKey& key) {
  // The signature is parsed and its key id checked before the file is opened, so a wrong key fails
  // without reading.
  auto parts = signature_parts(signature_text, key);
  if (!parts) return parts.error();
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot read the update " + path.string());
  if (!parts.value().prehashed) {
    // A legacy signature covers the whole file at once.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Holds the whole file in memory; minisign_verify parses the signature again.
    return minisign_verify(bytes, signature_text, key);
  }
  crypto_generichash_state state;
  unsigned char digest[crypto_generichash_BYTES_MAX];
  // Unkeyed and of the same length as in minisign_verify, so both paths compute the same digest.
  crypto_generichash_init(&state, nullptr, 0, sizeof digest);
  std::vector<char> buffer(1 << 16);
  // Each pass hashes gcount bytes, including the short last read that ends the loop: a 150 KiB
  // file takes passes of 64, 64 and 22 KiB.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                              static_cast<unsigned long long>(in.gcount()));
  }
  // Reaching end of file ends the loop normally; only `bad` counts as a read error.
  if (in.bad()) return make_error("cannot read the update " + path.string());
  crypto_generichash_final(&state, digest, sizeof digest);
  if (!signs(parts.value(), digest, sizeof digest, key)) return make_error(std::string(kMismatch));
  return trusted_comment(parts.value(), key);
}

}  // namespace ardeno::update
