#pragma once
// Decoder settings given to the engine from outside, for the accuracy benchmark to try settings
// without a rebuild.

#include <string>
#include <string_view>
#include <vector>

namespace ardeno::speech {

// "-name value" pairs from `extra` (ARDENO_SPEECH_DECODER, e.g. "-lw 9 -wip 0.5"; may be null),
// flattened; a name given again replaces its earlier value, a name without a value is dropped.
std::vector<std::string> decoder_arguments(const char* extra);

// The setting names an acoustic model's feat.params (its text) gives, one "-name value" a line.
// The decoder reads that file after its other settings, so for these names it keeps the model's
// values whatever it is told.
std::vector<std::string> model_feature_settings(std::string_view feat_params);

}  // namespace ardeno::speech
