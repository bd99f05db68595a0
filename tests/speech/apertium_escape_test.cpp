// Text through Apertium's stream format and back.
#include "speech/apertium_pipeline.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

// Each reserved character in the second string must come back unchanged. The last check pins the
// escaped form: a backslash before the character.
TEST(ApertiumEscapeTest, ReservedCharactersSurviveTheStreamFormat) {
  for (const std::string text : {"plain words.", "a [bracket] ^and$ /slash\\ @at <tag> {brace}", "50% * 2 # + ~"}) {
    const auto escaped = apertium_escape(text);
    EXPECT_EQ(apertium_unescape(escaped), text) << text;
  }
  EXPECT_EQ(apertium_escape("a^b"), "a\\^b");
}

// Unescaping drops bracketed superblanks and the blanks at both ends. It turns escaped brackets
// back into literal ones and drops a NUL byte.
TEST(ApertiumEscapeTest, OutputLosesSuperblanksAndSurroundingBlanks) {
  EXPECT_EQ(apertium_unescape("  Hola[<p>] mundo. \n"), "Hola mundo.");
  EXPECT_EQ(apertium_unescape("El \\[1\\] tiempo"), "El [1] tiempo");
  EXPECT_EQ(apertium_unescape(std::string("x\0y", 3)), "xy");
}

}  // namespace
}  // namespace ardeno::speech
