#pragma once
// The main page's first screen as its last start drew it. The page hands it over once drawn; the
// next start serves it inside the page's own document, so that the window can show it before the
// page's code has run. The page alone decides whether it still stands (its key says what it was
// drawn from); a missing or broken file only costs that head start.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_table.h"
#include "app/save_file.h"

namespace ardeno {

struct KeptScreen {
  std::string key;
  // The document element's attributes (its language, the faces it draws with), as the page had them.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string markup;
};

// Far above the first screen's few kilobytes; a page that hands over more is not kept.
inline constexpr std::size_t kKeptScreenLimit = 256 * 1024;

// Nothing when the file is missing, too large or not what the command wrote.
std::optional<KeptScreen> read_kept_screen(const std::filesystem::path& file);

// `page` with the kept attributes on its document element and the screen inside its root element
// (`<div id="app">`), which names the key; the page as it was when it lacks either element.
std::string with_kept_screen(std::string page, const KeptScreen& kept);

// "first_screen_keep" {key, attributes, markup}: the main page's first screen, kept in `file`.
void register_kept_screen_command(CommandTable& table, std::filesystem::path file, WriteFile write);

}  // namespace ardeno
