#pragma once
// A small absolute-URL reader: enough to check schemes, hosts and origins for the allow-lists.

#include <optional>
#include <string>
#include <string_view>

namespace ardeno {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string host;    // lower case; empty for URLs without an authority (mailto:, ms-settings:)
  std::optional<int> port;
  std::string rest;  // everything after the authority (path, query, fragment), or after ':'
  bool has_authority = false;

  // "wss://host:port" — empty when the URL has no host.
  std::string origin() const;
  bool is_loopback_host() const;
};

std::optional<Url> parse_url(std::string_view text);

}  // namespace ardeno
