// Marks of the start-up's steps for the start-up benchmark: off unless ARDENO_START_TRACE is
// set, then one line per step on standard error, "ardeno-start <epoch ms> <step>".
#pragma once

#include <string_view>

namespace ardeno {

/** True when the start-up steps are traced (ARDENO_START_TRACE set at start). */
bool start_trace_enabled();

/** Notes one step with the current wall-clock time; nothing when tracing is off. */
void start_trace_mark(std::string_view step);

}  // namespace ardeno
