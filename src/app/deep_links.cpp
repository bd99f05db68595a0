// Picks the program's own link out of an argument list.
#include "app/deep_links.h"

#include "app/url.h"

namespace ardeno {

std::optional<std::string> deep_link_from_args(std::span<const std::string> argv, std::string_view scheme) {
  if (argv.size() != 2) return std::nullopt;
  const auto url = parse_url(argv[1]);
  if (!url || url->scheme != scheme) return std::nullopt;
  return argv[1];
}

}  // namespace ardeno
