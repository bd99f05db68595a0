// The update host's answer, whatever it sends: a release or an error, never a crash.
#include <fuzzer/FuzzedDataProvider.h>

#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string platform = input.ConsumeBool() ? "linux-x86_64" : input.ConsumeRandomLengthString(32);
  const std::string body = input.ConsumeRemainingBytesAsString();
  if (const auto release = ardeno::update::parse_manifest(body, platform)) {
    // An accepted release always names what to download and how to check it.
    const auto& found = release.value();
    if (found.version.empty() || found.url.empty() || found.signature.empty()) __builtin_trap();
  }
  return 0;
}
