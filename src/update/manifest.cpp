// The update endpoint's address and the release manifest it answers.
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "app/url.h"
#include "update/semver.h"

namespace ardeno::update {

namespace {

// Searching resumes just past the inserted text, so a value containing `from` is not replaced
// again: "{{arch}}{{arch}}" with "x86_64" becomes "x86_64x86_64".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// "%7B%7Bname%7D%7D" in either letter case of the hex digits.
void replace_encoded(std::string& text, std::string_view name, std::string_view value) {
  // Four spellings are tried: both opening escapes in one case and both closing escapes in one
  // case.
  for (const auto* open : {"%7B", "%7b"})
    for (const auto* close : {"%7D", "%7d"})
      replace_all(text, std::string(open) + open + std::string(name) + close + close, value);
}

// A member that is present but not a string counts as absent.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// Chosen at compile time from the compiler's predefined target macros.
std::string_view build_arch() {
#if defined(__aarch64__)
  return "aarch64";
#elif defined(__x86_64__)
  return "x86_64";
#else
  return "unknown";
#endif
}

std::string endpoint_template(std::string_view update_host) {
  std::string base(update_host);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/linux/latest.json?v={{current_version}}&arch={{arch}}";
}

Result<std::string> endpoint_url(std::string_view template_url, const EndpointValues& values) {
  std::string url(template_url);
  const std::pair<std::string_view, std::string_view> placeholders[] = {
      {"current_version", values.current_version},
      {"arch", values.arch},
      {"target", values.target},
      {"bundle_type", values.bundle_type},
  };
  // Every placeholder is replaced before parsing, so the scheme check sees the final address.
  for (const auto& [name, value] : placeholders) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    replace_encoded(url, name, value);
  }
  const auto parsed = parse_url(url);
  // An address that does not parse or has no host gets the same insecure-endpoint error.
  if (!parsed || parsed->host.empty()) return make_error(std::string(kInsecureEndpoint));
  // Any other scheme, and http to a host that is not loopback, is refused.
  if (parsed->scheme == "https" || (parsed->scheme == "http" && parsed->is_loopback_host())) return url;
  return make_error(std::string(kInsecureEndpoint));
}

// Target "linux" and arch "aarch64" give "linux-aarch64".
std::string platform_key(const EndpointValues& values) { return values.target + "-" + values.arch; }

Result<Release> parse_manifest(std::string_view body, std::string_view platform) {
  // Parsed without exceptions: malformed JSON yields a discarded value, which is not an object, so
  // it ends in kNoValidRelease.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return make_error(std::string(kNoValidRelease));
  Release release;
  const auto version = string_member(json, "version");
  // The version must be a string that parse_semver accepts; notes and pub_date are optional, and a
  // non-string one is dropped.
  if (!version || !parse_semver(*version)) return make_error(std::string(kNoValidRelease));
  release.version = *version;
  release.notes = string_member(json, "notes");
  release.pub_date = string_member(json, "pub_date");

  // The flat shape reads url and signature at the top level; an absent or null `platforms` keeps
  // that shape.
  const nlohmann::json* entry = &json;
  if (const auto platforms = json.find("platforms"); platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return make_error(std::string(kNoValidRelease));
    const auto found = platforms->find(std::string(platform));
    // With a `platforms` object only this platform's entry is read, and top-level url and
    // signature are ignored.
    if (found == platforms->end() || !found->is_object())
      return make_error("the update manifest offers nothing for the platform `" + std::string(platform) + "`");
    entry = &*found;
  }
  // url is checked before signature, so when both are missing the error names url.
  const auto url = string_member(*entry, "url");
  if (!url) return make_error(std::string(kUrlMissing));
  const auto signature = string_member(*entry, "signature");
  if (!signature) return make_error(std::string(kSignatureMissing));
  release.url = *url;
  release.signature = *signature;
  return release;
}

}  // namespace ardeno::update
