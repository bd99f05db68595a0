// The single-instance hand-over: whatever arrives on the socket decodes or is refused, and what a
// second copy sends (any argument bytes, any folder name) encodes into something that decodes.
#include <fuzzer/FuzzedDataProvider.h>

#include "app/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    (void)ardeno::decode_hand_over(input.ConsumeRemainingBytesAsString());
    return 0;
  }
  ardeno::HandOver sent;
  sent.cwd = input.ConsumeRandomLengthString(256);
  while (input.remaining_bytes() > 0 && sent.argv.size() < 8) sent.argv.push_back(input.ConsumeRandomLengthString(128));
  const auto received = ardeno::decode_hand_over(ardeno::encode_hand_over(sent));
  if (!received) __builtin_trap();
  return 0;
}
