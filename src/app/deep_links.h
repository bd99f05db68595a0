#pragma once
// Deep links: the first argument with the program's scheme.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ardeno {

// The deep link an argument list carries: exactly one argument after the executable path that
// parses as a URL of `scheme`. Anything else carries none.
std::optional<std::string> deep_link_from_args(std::span<const std::string> argv, std::string_view scheme);

// How this copy makes itself the desktop's handler of the link scheme: a packaged copy through the
// desktop entry its package installed, an installed copy through an entry of its own; a copy in a
// build tree or a portable one never takes the links over.
enum class LinkHandlerRegistration { none, package_entry, own_entry };

// From the install kind ("store", "installed", "portable", or the development-build failure).
LinkHandlerRegistration link_handler_registration(const std::optional<std::string>& install_kind);

// Whether the program the desktop now opens links with (as its entry names it, resolved to a path)
// is this very executable, however either path is spelled.
bool is_this_program(const std::optional<std::filesystem::path>& handler, const std::filesystem::path& own);

}  // namespace ardeno
