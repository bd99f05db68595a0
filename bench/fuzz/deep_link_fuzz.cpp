// Command lines a second copy or the desktop hands over: any bytes, any number of arguments.
#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

#include "app/deep_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::vector<std::string> argv;
  while (input.remaining_bytes() > 0 && argv.size() < 16) argv.push_back(input.ConsumeRandomLengthString(256));
  if (const auto link = ardeno::deep_link_from_args(argv, "ardeno")) {
    if (link->rfind("ardeno:", 0) != 0) __builtin_trap();
  }
  return 0;
}
