#pragma once
// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ardeno::update {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// nullopt unless `text` is a valid semantic version (a leading "v" is not accepted).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: build metadata is ignored; a pre-release comes before its release.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

}  // namespace ardeno::update
