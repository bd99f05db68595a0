#pragma once
// Desktop integration: the per-user handler for our link scheme, and the desktop's settings
// pages standing in for the Windows ones. Failures are reported, and callers may ignore them.

#include <string>

#include <nlohmann/json.hpp>

#include "app/link_policy.h"
#include "app/result.h"

namespace ardeno::gtk {

// Writes ~/.local/share/applications/<identifier>.desktop (MimeType x-scheme-handler/<scheme>)
// and makes it the default handler with xdg-mime.
Result<bool> register_url_scheme(const std::string& scheme, const std::string& executable_path);

Result<nlohmann::ordered_json> open_settings_page(SettingsPage page);

// A desktop-entry Exec argument: quoted, with the characters the format reserves escaped.
std::string desktop_exec_quote(const std::string& argument);

}  // namespace ardeno::gtk
