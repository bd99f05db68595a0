#include "app/install_kind.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ardeno {
namespace {

namespace fs = std::filesystem;

class InstallKindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ardeno-install-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  InstallFacts facts(std::optional<std::string> family = std::nullopt) {
    auto real = process_install_facts();
    real.package_family_name = [family] { return family; };
    real.executable_path = [this] { return std::optional<fs::path>(folder_ / "ardeno"); };
    return real;
  }

  fs::path folder_;
};

TEST_F(InstallKindTest, DecidedAfreshFromTheUninstallerBesideTheExecutable) {
  EXPECT_EQ(install_kind(facts()), "portable");
  std::ofstream(folder_ / "uninstall.exe") << "x";
  EXPECT_EQ(install_kind(facts()), "installed");
  fs::remove(folder_ / "uninstall.exe");
  EXPECT_EQ(install_kind(facts()), "portable");
}

TEST_F(InstallKindTest, PackagedWinsWhateverLiesBesideTheExecutable) {
  std::ofstream(folder_ / "uninstall.exe") << "x";
  EXPECT_EQ(install_kind(facts("Ardeno_8wekyb3d8bbwe")), "store");
}

TEST_F(InstallKindTest, UnknownOrParentlessExecutableIsPortable) {
  auto unknown = facts();
  unknown.executable_path = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(install_kind(unknown), "portable");
  auto bare = facts();
  bare.executable_path = [] { return std::optional<fs::path>("ardeno"); };
  EXPECT_EQ(install_kind(bare), "portable");
}

TEST(ProcessInstallFactsTest, ThisProcessIsUnpackagedAndKnowsItsExecutable) {
  const auto real = process_install_facts();
  EXPECT_FALSE(real.package_family_name().has_value());
  ASSERT_TRUE(real.executable_path().has_value());
  EXPECT_TRUE(fs::exists(*real.executable_path()));
}

}  // namespace
}  // namespace ardeno
