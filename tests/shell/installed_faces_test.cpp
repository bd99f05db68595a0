#include "shell/gtk/installed_faces.h"

#include <gtest/gtest.h>

namespace ardeno::gtk {
namespace {

// Font matching always finds some font, substituting freely; only an installed family may count.
TEST(InstalledFacesTest, OnlyFamiliesInstalledUnderThatNameCount) {
  // DejaVu Sans is among what the setup script installs; the other two do not exist.
  const auto installed =
      look_up_installed_faces({"No Such Face Ardeno", "DejaVu Sans", "DejaVu Sans Nonexistent Cut"}).get();
  EXPECT_EQ(installed, std::vector<std::string>{"DejaVu Sans"});
}

}  // namespace
}  // namespace ardeno::gtk
