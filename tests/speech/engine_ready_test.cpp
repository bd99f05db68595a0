// The engine's ready line as the host reads it.
#include "speech/engine_process.h"

#include <gtest/gtest.h>

namespace ardeno::speech {
namespace {

// The port comes first, then comma-separated target codes. A lone "-" means no targets.
TEST(EngineReadyTest, ReadsThePortAndTheTargets) {
  const auto ready = parse_ready_line("ready 40123 es,ca,gl");
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(ready.value().port, 40123);
  EXPECT_EQ(ready.value().targets, (std::vector<std::string>{"es", "ca", "gl"}));
  const auto none = parse_ready_line("ready 5 -");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().targets.empty());
}

// An empty line, a missing field, a non-numeric port, a port of 0 or 70000, or a keyword other
// than "ready" each make the parse fail.
TEST(EngineReadyTest, RefusesAnythingElse) {
  for (const auto* line :
       {"", "ready", "ready 80", "ready x es", "ready 70000 es", "ready 0 es", "hello 80 es", "ready 80x es"})
    EXPECT_FALSE(parse_ready_line(line).ok()) << line;
}

}  // namespace
}  // namespace ardeno::speech
