// A small URL reader for the address settings and allow-lists.
#include "app/url.h"

#include <algorithm>
#include <cctype>

namespace ardeno {

namespace {

// Converting through unsigned char keeps bytes above 0x7f from reaching tolower as negative
// values; only ASCII letters change.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme must start with a letter, then use only letters, digits, '+', '-' and '.', so "1http"
// and an empty scheme fail.
bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
  // The first colon ends the scheme, so "mailto:a:b" has the scheme "mailto".
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return std::nullopt;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;  // no spaces or controls anywhere
  }
  Url url;
  url.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // Without "//" (as in "mailto:x"), everything after the colon goes to rest, and the host and
  // port stay empty.
  if (rest.substr(0, 2) != "//") {
    url.rest = std::string(rest);
    return url;
  }
  url.has_authority = true;
  rest.remove_prefix(2);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  url.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in our URLs
  std::string_view host = authority;
  // A bracketed IPv6 host keeps its brackets: "[::1]:9000" gives the host "[::1]", and authority
  // is reused to hold ":9000".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      authority = after;
    } else {
      authority = {};
    }
  } else {
    // The last colon splits off the port, so "a:b:80" gives the host "a:b" and the port 80.
    const auto port_colon = host.rfind(':');
    if (port_colon != std::string_view::npos) {
      authority = host.substr(port_colon);
      host = host.substr(0, port_colon);
    } else {
      authority = {};
    }
  }
  // Here authority is either empty or a colon plus the port text. "host:" fails on the empty
  // digits, five digits at most keep stoi from overflowing, and 99999 fails the range check.
  if (!authority.empty()) {
    std::string_view digits = authority.substr(1);
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    const int port = std::stoi(std::string(digits));
    if (port > 65535) return std::nullopt;
    url.port = port;
  }
  url.host = lower(host);
  return url;
}

std::string Url::origin() const {
  if (host.empty()) return {};
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool Url::is_loopback_host() const {
  if (host == "localhost" || host == "[::1]") return true;
  return host.rfind("127.", 0) == 0 &&
         std::all_of(host.begin(), host.end(), [](unsigned char c) { return std::isdigit(c) || c == '.'; });
}

}  // namespace ardeno
