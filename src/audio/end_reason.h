#pragma once
// Why a capture ended by itself, as carried by the "ended" event.

#include <string_view>

#include "app/result.h"

namespace ardeno::audio {

enum class EndReason {
  start_failed,
  no_device,
  permission_denied,
  device_invalidated,
  read_failed,
  default_device_changed,
};

std::string_view end_reason_name(EndReason reason);

// Device failures travel as ordinary Errors whose code is the EndReason they lead to, so the
// neutral loop can name the reason without knowing the platform's codes.
inline Error capture_error(EndReason reason, std::string text) {
  return Error{std::move(text), static_cast<int>(reason)};
}
inline EndReason end_reason_of(const Error& error) { return static_cast<EndReason>(error.code); }

}  // namespace ardeno::audio
