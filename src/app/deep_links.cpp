// Picks the program's own link out of an argument list; who registers as the links' handler.
#include "app/deep_links.h"

#include "app/url.h"

namespace ardeno {

std::optional<std::string> deep_link_from_args(std::span<const std::string> argv, std::string_view scheme) {
  if (argv.size() != 2) return std::nullopt;
  const auto url = parse_url(argv[1]);
  if (!url || url->scheme != scheme) return std::nullopt;
  return argv[1];
}

LinkHandlerRegistration link_handler_registration(const std::optional<std::string>& install_kind) {
  if (install_kind == "store") return LinkHandlerRegistration::package_entry;
  if (install_kind == "installed") return LinkHandlerRegistration::own_entry;
  return LinkHandlerRegistration::none;
}

bool is_this_program(const std::optional<std::filesystem::path>& handler, const std::filesystem::path& own) {
  if (!handler || own.empty()) return false;
  std::error_code error;
  return std::filesystem::equivalent(*handler, own, error) && !error;
}

}  // namespace ardeno
