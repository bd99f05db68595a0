#pragma once
// Desktop integration: the per-user handler for our link scheme, and the desktop's settings
// pages standing in for the Windows ones. Failures are reported, and callers may ignore them.

#include <string>

#include <nlohmann/json.hpp>

#include "app/deep_links.h"
#include "app/link_policy.h"
#include "app/result.h"

namespace ardeno::gtk {

// Makes this copy the desktop's handler of `scheme` (xdg-mime default) unless it already is: a
// packaged copy through its package's desktop entry; an installed copy through
// ~/.local/share/applications/<identifier>.desktop, written for it (MimeType
// x-scheme-handler/<scheme>). Does nothing for `none`.
Result<bool> register_url_scheme(const std::string& scheme, const std::string& executable_path,
                                 LinkHandlerRegistration how);

Result<nlohmann::ordered_json> open_settings_page(SettingsPage page);

// A desktop-entry Exec argument: quoted, with the characters the format reserves escaped.
std::string desktop_exec_quote(const std::string& argument);

}  // namespace ardeno::gtk
