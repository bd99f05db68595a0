// Allow-lists for the link opener and for the page's HTTP fetch.
#include "app/link_policy.h"

#include "app/url.h"

namespace ardeno {

bool opener_allows(std::string_view text) {
  const auto url = parse_url(text);
  if (!url) return false;
  if (url->scheme == "mailto" || url->scheme == "tel") return !url->rest.empty();
  if (url->scheme == "ms-settings" || url->scheme == "ms-windows-store") return true;
  // The software centre's page of this program only (where the package manager updates it).
  if (url->scheme == "appstream") return text == "appstream://" + std::string(kIdentifier);
  // Ordinary web links; the maker's own host is among them, whatever the path.
  if (url->scheme == "https" || url->scheme == "http") return url->has_authority && !url->host.empty();
  return false;
}

namespace {

bool same_origin(std::string_view text, std::string_view other) {
  const auto url = parse_url(text);
  const auto service = parse_url(other);
  return url && service && url->has_authority && url->origin() == service->origin();
}

}  // namespace

bool http_fetch_allows(std::string_view text, const ServiceSettings& settings) {
  const auto url = parse_url(text);
  if (!url || !url->has_authority) return false;
  if (url->scheme != "https" && !(url->scheme == "http" && url->is_loopback_host())) return false;
  return same_origin(text, settings.service_url) ||
         (settings.online_speech && same_origin(text, settings.online_speech->service_url));
}

bool goes_to_local_engine(std::string_view text, const ServiceSettings& settings) {
  return settings.local_engine && same_origin(text, settings.service_url);
}

std::optional<SettingsPage> windows_settings_page(std::string_view text) {
  const auto url = parse_url(text);
  if (!url || url->scheme != "ms-settings") return std::nullopt;
  if (url->rest == "sound") return SettingsPage::sound;
  if (url->rest == "privacy-microphone") return SettingsPage::microphone_privacy;
  return std::nullopt;
}

}  // namespace ardeno
