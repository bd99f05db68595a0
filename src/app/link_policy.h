#pragma once
// Which links the opener may open and which hosts the page's HTTP fetch may reach.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_config.h"

namespace ardeno {

bool opener_allows(std::string_view url);
bool http_fetch_allows(std::string_view url, const ServiceSettings& settings);
// Requests to the local engine's key service go signed through its link; requests anywhere
// else never carry anything of the engine's.
bool goes_to_local_engine(std::string_view url, const ServiceSettings& settings);

// Desktop counterparts of the Windows settings pages the notices link to.
enum class SettingsPage { sound, microphone_privacy };
std::optional<SettingsPage> windows_settings_page(std::string_view url);

}  // namespace ardeno
