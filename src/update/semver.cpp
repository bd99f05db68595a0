// Parsing semantic versions and ordering them by precedence.
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace ardeno::update {

namespace {

// Only ASCII digits count, and an empty string fails.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ASCII letters, digits and '-' only, never empty. An empty identifier, as in "1.0.0-a..b" or a
// trailing '-', is refused.
bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  // "0" is accepted but "01" is refused. from_chars reports values beyond the 64-bit range as an
  // error, which also answers nullopt.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept: "1..2" gives "1", "", "2", and an empty string gives one empty part.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  // Build metadata, everything after the first '+', is checked and then dropped. A '-' inside it
  // is gone before the pre-release is sought. "1.2.3-rc.1+b.5" gives pre-release "rc", "1" and
  // core 1, 2, 3.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (const auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer version;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(text.substr(dash + 1), '.')) {
      // A pre-release identifier made only of digits must not have leading zeros, so "rc.01" is
      // refused while "0a" is accepted.
      if (!identifier_chars(part) || (all_digits(part) && !numeric(part))) return std::nullopt;
      version.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its own pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < std::min(a.prerelease.size(), b.prerelease.size()); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool x_num = all_digits(x), y_num = all_digits(y);
    if (x_num && y_num) {
      // Since identifiers were checked for leading zeros, comparing length and then text orders
      // them by number without converting. For example "9" against "10" is less because it is
      // shorter.
      if (auto c = x.size() <=> y.size(); c != 0) return c;  // no leading zeros: longer is larger
      if (auto c = x <=> y; c != 0) return c;
    } else if (x_num != y_num) {
      // A numeric identifier ranks below an alphanumeric one.
      return x_num ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list ranks higher: "alpha" comes before
  // "alpha.1".
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace ardeno::update
