#pragma once
// Decoder settings given to the engine from outside, for the accuracy benchmark to try settings
// without a rebuild.

#include <string>
#include <vector>

namespace ardeno::speech {

// "-name value" pairs from `extra` (ARDENO_SPEECH_DECODER, e.g. "-lw 9 -wip 0.5"; may be null),
// flattened; a name given again replaces its earlier value, a name without a value is dropped.
std::vector<std::string> decoder_arguments(const char* extra);

}  // namespace ardeno::speech
