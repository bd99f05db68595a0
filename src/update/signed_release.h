#pragma once
// What an update's signature vouches for. The release maker signs each file with a trusted
// comment naming its version and platform (`minisign -t "version:0.6.0 platform:linux-x86_64
// file:…"`); the comment is covered by the signature, unlike the manifest, so a genuine older
// build cannot be offered as a newer one, nor one platform's file for another.

#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno::update {

struct SignedFor {
  std::string version;
  std::string platform;
};

// The `version:` and `platform:` fields of a trusted comment (space-separated `name:value`
// fields, as minisign's own default comment); nullopt unless both are there.
std::optional<SignedFor> parse_signed_for(std::string_view trusted_comment);

// Accepts the comment only when it names exactly the offered version and this platform, and
// that version is newer than the running one. The errors say what did not match.
Result<bool> check_signed_for(std::string_view trusted_comment, std::string_view offered_version,
                              std::string_view platform, std::string_view running_version);

}  // namespace ardeno::update
