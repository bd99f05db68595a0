// eSpeak NG as the engine uses it: the library is opened and started on its worker when first asked.
#include "speech/espeak_synthesizer.h"

#include <gtest/gtest.h>

#include "glib/glib_util.h"

namespace ardeno::speech {
namespace {

// Asked at once, before its voices can have been read: the answer waits for them. One synthesizer
// per process: the library cannot start again once it has been ended.
TEST(EspeakSynthesizerTest, KnowsItsLanguagesWhenAskedRightAfterStarting) {
  auto synthesizer = make_espeak_synthesizer(glib::post_to_main);
  struct Case {
    const char* language;
    bool spoken;
  };
  for (const auto& c : {Case{"en", true}, Case{"es", true}, Case{"xx-nowhere", false}})
    EXPECT_EQ(synthesizer->speaks(c.language), c.spoken) << c.language;
}

}  // namespace
}  // namespace ardeno::speech
