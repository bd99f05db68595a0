// Command lines a second copy or the desktop hands over: any bytes, any number of arguments.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <vector>

#include "app/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> argv;
  while (input.remaining_bytes() > 0 && argv.size() < 16) argv.push_back(input.ConsumeRandomLengthString(256));
  if (const auto link = ardeno::deep_link_from_args(argv, "ardeno")) {
    // Schemes compare without case ("ARDENO:settings" is ours); the page lower-cases it.
    std::string scheme = link->substr(0, 7);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "ardeno:") __builtin_trap();
  }
  return 0;
}
