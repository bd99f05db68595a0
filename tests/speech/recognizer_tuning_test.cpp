// Decoder settings from the environment, as "-name value" pairs.
#include "speech/recognizer_tuning.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

TEST(RecognizerTuningTest, PairsNamesWithValuesOncePerName) {
  struct Case {
    const char* extra;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {nullptr, {}},
      {"", {}},
      {"-lw 9  -wip\t0.5", {"-lw", "9", "-wip", "0.5"}},
      // The decoder's parser would keep one of the two without a word; the later one wins here.
      {"-lw 9 -wip 0.5 -lw 10", {"-lw", "10", "-wip", "0.5"}},
      // A name without its value is dropped, not paired with nothing.
      {"-lw 9 -wip", {"-lw", "9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(decoder_arguments(c.extra), c.expected) << (c.extra ? c.extra : "null");
}

TEST(RecognizerTuningTest, NamesTheSettingsTheAcousticModelFixes) {
  // As Debian's en-us model gives them.
  const char* feat_params =
      "-lowerf 130\n-upperf 6800\n-nfilt 25\n-agc none\n-cmn batch\n"
      "-cmninit 41.00,-5.29,-0.12\n\n";
  EXPECT_EQ(model_feature_settings(feat_params),
            (std::vector<std::string>{"-lowerf", "-upperf", "-nfilt", "-agc", "-cmn", "-cmninit"}));
  EXPECT_EQ(model_feature_settings(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace ardeno::speech
