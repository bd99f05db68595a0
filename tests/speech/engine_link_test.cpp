// The engine's ready line as the host reads it, and the secrets of each start.
#include "speech/engine_link.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

TEST(EngineReadyTest, ReadsThePortAndTheTargets) {
  const auto ready = parse_ready_line("ready 40123 es,ca,gl");
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(ready.value().port, 40123);
  EXPECT_EQ(ready.value().targets, (std::vector<std::string>{"es", "ca", "gl"}));
  const auto none = parse_ready_line("ready 5 -");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().targets.empty());
}

TEST(EngineReadyTest, TheEngineWritesWhatTheHostReads) {
  const auto read = parse_ready_line(ready_line(EngineReady{40123, {"es", "gl"}}));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().port, 40123);
  EXPECT_EQ(read.value().targets, (std::vector<std::string>{"es", "gl"}));
  EXPECT_TRUE(parse_ready_line(ready_line(EngineReady{5, {}})).value().targets.empty());
}

TEST(EngineReadyTest, RefusesAnythingElse) {
  for (const auto* line :
       {"", "ready", "ready 80", "ready x es", "ready 70000 es", "ready 0 es", "hello 80 es", "ready 80x es"})
    EXPECT_FALSE(parse_ready_line(line).ok()) << line;
}

TEST(EngineSecretTest, RandomTextIsHexAndDiffers) {
  const auto a = random_hex(20), b = random_hex(20);
  EXPECT_EQ(a.size(), 40u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace ardeno::speech
