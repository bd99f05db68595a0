// Install kinds from where the executable lives and who may write it.
#include "app/install_kind.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

namespace ardeno {
namespace {

namespace fs = std::filesystem;

// A made-up file system: which files exist and which paths this user may write.
InstallFacts fake_facts(std::optional<fs::path> executable, std::set<fs::path> files, std::set<fs::path> writable) {
  return InstallFacts{
      .package_family_name = [] { return std::optional<std::string>{}; },
      .executable_path = [executable] { return executable; },
      .file_exists = [files](const fs::path& path) { return files.count(path) > 0; },
      .writable = [writable](const fs::path& path) { return writable.count(path) > 0; },
  };
}

struct KindCase {
  const char* name;
  std::optional<fs::path> executable;
  std::set<fs::path> files;
  std::set<fs::path> writable;
  std::string expected;  // a kind, or the failure text
};

TEST(InstallKindTest, DecidedFromWhereTheExecutableLivesAndWhoMayWriteIt) {
  const fs::path home_bin = "/home/ada/.local/bin";
  const KindCase cases[] = {
      {"build tree", "/src/ardeno/build/ardeno", {"/src/ardeno/build/CMakeCache.txt"}, {}, "development build"},
      {"build tree, one folder down", "/src/b/bin/ardeno", {"/src/b/CMakeCache.txt"}, {}, "development build"},
      {"a cache two folders up is not a build tree",
       "/src/b/x/bin/ardeno",
       {"/src/b/CMakeCache.txt"},
       {"/src/b/x/bin/ardeno", "/src/b/x/bin"},
       "installed"},
      {"package manager", "/usr/bin/ardeno", {}, {}, "store"},
      {"package manager, even when writable",
       "/usr/lib/ardeno/ardeno",
       {},
       {"/usr/lib/ardeno/ardeno", "/usr/lib/ardeno"},
       "store"},
      {"/usr/local is the package manager's too", "/usr/local/bin/ardeno", {}, {}, "store"},
      {"a folder merely named like usr", "/usrdata/ardeno", {}, {"/usrdata/ardeno", "/usrdata"}, "installed"},
      {"user's own copy", home_bin / "ardeno", {}, {home_bin / "ardeno", home_bin}, "installed"},
      {"file writable, folder not", "/opt/ardeno/ardeno", {}, {"/opt/ardeno/ardeno"}, "portable"},
      {"folder writable, file not", "/opt/ardeno/ardeno", {}, {"/opt/ardeno"}, "portable"},
      {"read-only copy", "/media/stick/ardeno", {}, {}, "portable"},
      {"unknown executable", std::nullopt, {}, {}, "portable"},
      {"relative executable", fs::path("ardeno"), {}, {"ardeno"}, "portable"},
  };
  for (const auto& c : cases) {
    const auto kind = install_kind(fake_facts(c.executable, c.files, c.writable));
    EXPECT_EQ(kind ? kind.value() : kind.error().text, c.expected) << c.name;
  }
}

TEST(InstallKindTest, PackagedWinsOverEverything) {
  auto facts = fake_facts("/src/build/ardeno", {"/src/build/CMakeCache.txt"}, {});
  facts.package_family_name = [] { return std::optional<std::string>("Ardeno_8wekyb3d8bbwe"); };
  EXPECT_EQ(install_kind(facts).value(), "store");
}

TEST(InstallKindTest, AskedAfreshOnEveryCall) {
  const auto folder = fs::temp_directory_path() / ("ardeno-install-" + std::to_string(::getpid()));
  fs::create_directories(folder / "bin");
  auto facts = process_install_facts();
  facts.executable_path = [&] { return std::optional<fs::path>(folder / "bin" / "ardeno"); };
  std::ofstream(folder / "bin" / "ardeno") << "x";
  EXPECT_EQ(install_kind(facts).value(), "installed");
  std::ofstream(folder / "CMakeCache.txt") << "x";
  EXPECT_FALSE(install_kind(facts).ok());
  fs::remove(folder / "CMakeCache.txt");
  EXPECT_EQ(install_kind(facts).value(), "installed");
  fs::remove_all(folder);
}

TEST(ProcessInstallFactsTest, ThisProcessIsUnpackagedAndKnowsItsExecutable) {
  const auto real = process_install_facts();
  EXPECT_FALSE(real.package_family_name().has_value());
  ASSERT_TRUE(real.executable_path().has_value());
  EXPECT_TRUE(fs::exists(*real.executable_path()));
}

}  // namespace
}  // namespace ardeno
