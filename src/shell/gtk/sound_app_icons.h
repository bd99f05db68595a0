#pragma once
// Icons of the apps that play sound, from the desktop's icon theme, as PNG `data:` URLs for the
// page.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ardeno::gtk {

// Any thread: the theme is read on the main thread, which then calls `done` with the icons it
// found (names it could not find are left out). Found icons are kept for later lists.
void lookup_sound_app_icons(std::vector<std::string> icon_names,
                            std::function<void(std::map<std::string, std::string> icons)> done);

}  // namespace ardeno::gtk
