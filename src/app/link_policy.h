#pragma once
// Which links the opener may open and which hosts the page's HTTP fetch may reach.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_config.h"

namespace ardeno {

bool opener_allows(std::string_view url);
bool http_fetch_allows(std::string_view url, const ServiceSettings& settings);
// Requests to the local engine's key service carry its secret; requests anywhere else never do.
bool carries_local_engine_secret(std::string_view url, const ServiceSettings& settings);

// Desktop counterparts of the Windows settings pages the notices link to.
enum class SettingsPage { sound, microphone_privacy };
std::optional<SettingsPage> windows_settings_page(std::string_view url);

}  // namespace ardeno
