#pragma once
// Which sound a capture listens to, as the page names it.

#include <optional>
#include <string_view>

namespace ardeno::audio {

enum class CaptureSource { microphone, system };

std::optional<CaptureSource> parse_capture_source(std::string_view text);
std::string_view capture_source_name(CaptureSource source);
// The worker thread's name: "capture-microphone" or "capture-system".
std::string_view capture_thread_name(CaptureSource source);

}  // namespace ardeno::audio
