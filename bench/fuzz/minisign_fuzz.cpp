// Keys, signatures and signed bytes from outside: parsed and checked without a crash, and a
// signature never verifies bytes it was not made for.
#include <fuzzer/FuzzedDataProvider.h>

#include "update/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ardeno::update;
  FuzzedDataProvider input(data, size);
  const std::string key_text = input.ConsumeRandomLengthString(512);
  const std::string signature = input.ConsumeRandomLengthString(1024);
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  (void)decode_base64(key_text);
  (void)parse_minisign_key_setting(key_text);
  const auto key = parse_minisign_key_text(key_text);
  if (!key) return 0;
  // The same signature over other bytes must fail.
  if (minisign_verify(bytes, signature, key.value()) && minisign_verify(bytes + "x", signature, key.value()))
    __builtin_trap();
  return 0;
}
