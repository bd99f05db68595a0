#pragma once
// Where the program asks for updates and what the answer must look like: the endpoint template
// with its placeholders, the secure-scheme rule, and the release manifest's two shapes.

#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno::update {

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kUrlMissing = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureMissing = "the `signature` field was not set on the updater response";

// Values of the placeholders {{current_version}}, {{arch}}, {{target}} and {{bundle_type}}.
struct EndpointValues {
  std::string current_version;
  std::string arch;         // "x86_64", "aarch64"
  std::string target;       // "linux", "windows"
  std::string bundle_type;  // "unknown" where the program was not built as an installer
};

// The processor architecture this executable was built for ("x86_64", "aarch64").
std::string_view build_arch();

// This edition's template on the update host's base address (a trailing "/" is dropped).
std::string endpoint_template(std::string_view update_host);

// The request address: placeholders replaced in both spellings (plain and percent-encoded);
// https, or http to a loopback host, else kInsecureEndpoint.
Result<std::string> endpoint_url(std::string_view template_url, const EndpointValues& values);

// The platform key of the manifest's `platforms` map: "{target}-{arch}".
std::string platform_key(const EndpointValues& values);

struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 of a minisign signature file
};

// Parses the endpoint's answer and takes this platform's download address and signature.
Result<Release> parse_manifest(std::string_view body, std::string_view platform);

}  // namespace ardeno::update
