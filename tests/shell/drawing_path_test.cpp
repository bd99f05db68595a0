#include "shell/gtk/drawing_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ardeno::gtk {
namespace {

// What a program opened through `context` would find in its environment.
std::optional<std::string> launched_value(GAppLaunchContext* context) {
  gchar** environment = g_app_launch_context_get_environment(context);
  const gchar* value = g_environ_getenv(environment, kDmabufVariable);
  std::optional<std::string> found = value ? std::optional<std::string>(value) : std::nullopt;
  g_strfreev(environment);
  return found;
}

std::optional<std::string> launched_value() {
  GAppLaunchContext* context = g_app_launch_context_new();
  keep_drawing_choice_to_ourselves(context);
  auto value = launched_value(context);
  g_object_unref(context);
  return value;
}

// One process-wide choice, so one test in order: the user's value first, then none.
TEST(DrawingPathTest, KeepsTheUsersChoiceAndHidesOurOwnFromOpenedPrograms) {
  g_setenv(kDmabufVariable, "0", TRUE);
  prefer_shared_memory_drawing();
  EXPECT_STREQ(g_getenv(kDmabufVariable), "0");
  EXPECT_EQ(launched_value(), "0");

  g_unsetenv(kDmabufVariable);
  prefer_shared_memory_drawing();
  EXPECT_STREQ(g_getenv(kDmabufVariable), "1");
  EXPECT_EQ(launched_value(), std::nullopt);
}

}  // namespace
}  // namespace ardeno::gtk
