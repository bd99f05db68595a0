// Why a capture ended, as the page reads it.
#include "audio/end_reason.h"

namespace ardeno::audio {

std::string_view end_reason_name(EndReason reason) {
  switch (reason) {
    case EndReason::start_failed:
      return "start_failed";
    case EndReason::no_device:
      return "no_device";
    case EndReason::permission_denied:
      return "permission_denied";
    case EndReason::device_invalidated:
      return "device_invalidated";
    case EndReason::read_failed:
      return "read_failed";
    case EndReason::default_device_changed:
      return "default_device_changed";
  }
  // Reached only for a value outside the enumerators, such as an Error code that end_reason_of
  // cast to EndReason; it is then named read_failed.
  return "read_failed";
}

}  // namespace ardeno::audio
