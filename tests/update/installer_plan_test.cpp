// The Windows installer plan for each installer type.
#include "update/installer_plan.h"

#include <gtest/gtest.h>

namespace ardeno::update {
namespace {

TEST(InstallerPlanTest, TheFileDecidesTheInstallerType) {
  // Built from a plain literal, this text ends at its embedded zero byte, so only the first three
  // bytes reach installer_type.
  EXPECT_EQ(installer_type("MZ\x90\x00rest"), InstallerType::nsis);
  // The explicit length of 12 (eight leading bytes plus "rest") keeps the zero bytes in the
  // string.
  EXPECT_EQ(installer_type(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12)), InstallerType::msi);
  // The literal is split because a hex escape would otherwise also consume the following E and F
  // as hex digits.
  EXPECT_EQ(installer_type("\x7f"
                           "ELF"),
            std::nullopt);
  // Empty input has no type.
  EXPECT_EQ(installer_type(""), std::nullopt);
}

// The plan keeps the product name and version in the file and folder names; an nsis installer runs
// the downloaded file itself, while an msi one runs msiexec from System32 under the system root,
// or by bare name when no root is known.
TEST(InstallerPlanTest, NamesAndArgumentsOfEachInstallerType) {
  struct Case {
    InstallerType type;
    std::optional<std::string_view> system_root;
    InstallerPlan expected;
  };
  const std::string path = R"(C:\Temp\Ardeno-0.6.0-updater-ab12\Ardeno-0.6.0-installer)";
  const Case cases[] = {
      {InstallerType::nsis,
       "C:\\Windows",
       {"Ardeno-0.6.0-updater-", "Ardeno-0.6.0-installer.exe", path + ".exe", {"/P", "/UPDATE"}}},
      {InstallerType::msi,
       "C:\\Windows",
       {"Ardeno-0.6.0-updater-",
        "Ardeno-0.6.0-installer.msi",
        "C:\\Windows\\System32\\msiexec.exe",
        {"/i", path + ".msi", "/passive", "/promptrestart"}}},
      {InstallerType::msi,
       std::nullopt,
       {"Ardeno-0.6.0-updater-",
        "Ardeno-0.6.0-installer.msi",
        "msiexec.exe",
        {"/i", path + ".msi", "/passive", "/promptrestart"}}},
  };
  for (const auto& c : cases) {
    const auto suffix = c.type == InstallerType::msi ? ".msi" : ".exe";
    const auto plan = windows_installer_plan("Ardeno", "0.6.0", c.type, path + suffix, c.system_root);
    EXPECT_EQ(plan.folder_prefix, c.expected.folder_prefix);
    EXPECT_EQ(plan.file_name, c.expected.file_name);
    EXPECT_EQ(plan.program, c.expected.program);
    EXPECT_EQ(plan.arguments, c.expected.arguments);
  }
}

}  // namespace
}  // namespace ardeno::update
