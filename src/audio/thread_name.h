#pragma once
// Names the calling thread for debuggers and `top -H`.

#include <string_view>

namespace ardeno::audio {

// Best effort: where the system limits thread names (15 bytes on Linux) the name is cut.
void set_current_thread_name(std::string_view name);

}  // namespace ardeno::audio
