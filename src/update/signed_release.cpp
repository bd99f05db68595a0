// The version and platform an update's trusted comment names.
#include "update/signed_release.h"

#include "update/semver.h"

namespace ardeno::update {

// Fields are split on spaces and tabs. A field without a colon and any unknown name are skipped.
// The value is everything after the first colon. "version:0.6.0 platform:linux-x86_64 file:x"
// gives 0.6.0 and linux-x86_64.
std::optional<SignedFor> parse_signed_for(std::string_view comment) {
  std::optional<std::string> version, platform;
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    // When no blank follows, the field runs to the end of the comment.
    const auto field = comment.substr(0, comment.find_first_of(" \t"));
    comment.remove_prefix(field.size());
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = field.substr(0, colon);
    const auto value = std::string(field.substr(colon + 1));
    // A field given twice is ambiguous: nothing is vouched for.
    if (name == "version") {
      if (version) return std::nullopt;
      version = value;
    } else if (name == "platform") {
      if (platform) return std::nullopt;
      platform = value;
    }
  }
  // A field with an empty value, such as "version:", counts as not given.
  if (!version || !platform || version->empty() || platform->empty()) return std::nullopt;
  return SignedFor{*version, *platform};
}

Result<bool> check_signed_for(std::string_view comment, std::string_view offered_version, std::string_view platform,
                              std::string_view running_version) {
  const auto signed_for = parse_signed_for(comment);
  if (!signed_for)
    return make_error("the update's signature names no version and platform, so it may be an older build: \"" +
                      std::string(comment) + "\"");
  // Compared as exact text, so "v0.6.0" does not match "0.6.0".
  if (signed_for->version != offered_version)
    return make_error("the update is signed as version " + signed_for->version + ", not the offered " +
                      std::string(offered_version));
  if (signed_for->platform != platform)
    return make_error("the update is signed for " + signed_for->platform + ", not " + std::string(platform));
  const auto signed_version = parse_semver(signed_for->version);
  const auto running = parse_semver(running_version);
  // Either version failing to parse, or an equal one, is refused: the signed version must rank
  // strictly above the running one.
  if (!signed_version || !running || compare(*signed_version, *running) != std::strong_ordering::greater)
    return make_error("the update is signed as version " + signed_for->version + ", which is not newer than " +
                      std::string(running_version));
  return true;
}

}  // namespace ardeno::update
