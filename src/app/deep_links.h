#pragma once
// Deep links: the first argument with the program's scheme.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ardeno {

// The deep link an argument list carries: exactly one argument after the executable path that
// parses as a URL of `scheme`. Anything else carries none.
std::optional<std::string> deep_link_from_args(std::span<const std::string> argv, std::string_view scheme);

}  // namespace ardeno
