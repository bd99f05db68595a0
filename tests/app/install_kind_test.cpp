// Install kinds from the marker an install laid out, a build tree, and who may write the copy.
#include "app/install_kind.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

#include "app/install_layout.h"

namespace ardeno {
namespace {

namespace fs = std::filesystem;

// A made-up file system: which files exist with which text, and which paths this user may write.
InstallFacts fake_facts(std::optional<fs::path> executable, std::map<fs::path, std::string> files,
                        std::set<fs::path> writable) {
  // The fake is never packaged. file_exists and read_file answer from the same map, so a file's
  // existence and its text always agree. writable answers only for the exact paths listed, with
  // nothing inferred from parent folders.
  return InstallFacts{
      .package_family_name = [] { return std::optional<std::string>{}; },
      .executable_path = [executable] { return executable; },
      .file_exists = [files](const fs::path& path) { return files.count(path) > 0; },
      .read_file = [files](const fs::path& path) -> std::optional<std::string> {
        const auto found = files.find(path);
        return found == files.end() ? std::nullopt : std::optional(found->second);
      },
      .writable = [writable](const fs::path& path) { return writable.count(path) > 0; },
  };
}

struct KindCase {
  const char* name;
  std::optional<fs::path> executable;
  std::map<fs::path, std::string> files;
  std::set<fs::path> writable;
  // Compared at the assertion below with either the kind or, when install_kind fails, its error
  // text.
  std::string expected;  // a kind, or the failure text
};

// Marker rules these cases show. A CMakeCache.txt in the executable's folder or one folder up wins
// over everything. "package" maps to "store". "installed" counts only when the versions root is
// writable. "portable", unknown words, an empty marker, a relative path or an unknown executable
// give "portable". Only the marker's first line counts, with surrounding white space trimmed.
TEST(InstallKindTest, TheMarkerOfTheInstallDecidesNotThePath) {
  const fs::path versions = "/home/ada/.local/lib/ardeno";
  const fs::path installed = versions / "0.5.0/bin/ardeno";
  const fs::path installed_marker = versions / "0.5.0/share/ardeno/install-kind";
  const KindCase cases[] = {
      {"build tree", "/src/ardeno/build/ardeno", {{"/src/ardeno/build/CMakeCache.txt", ""}}, {}, "development build"},
      {"build tree, one folder down", "/src/b/bin/ardeno", {{"/src/b/CMakeCache.txt", ""}}, {}, "development build"},
      {"a build tree wins over a marker",
       "/src/b/bin/ardeno",
       {{"/src/b/CMakeCache.txt", ""}, {"/src/share/ardeno/install-kind", "package\n"}},
       {},
       "development build"},
      {"the package's marker", "/usr/bin/ardeno", {{"/usr/share/ardeno/install-kind", "package\n"}}, {}, "store"},
      {"the package's marker in a scratch root",
       "/tmp/root/usr/bin/ardeno",
       {{"/tmp/root/usr/share/ardeno/install-kind", "package"}},
       {"/tmp/root/usr/bin/ardeno", "/tmp/root/usr/bin", "/tmp"},
       "store"},
      {"under /usr without a marker is not guessed to be the package's", "/usr/bin/ardeno", {}, {}, "portable"},
      {"the install script's marker", installed, {{installed_marker, "installed\n"}}, {versions}, "installed"},
      {"the install script's marker, white space around it",
       installed,
       {{installed_marker, "  installed \r\nmore"}},
       {versions},
       "installed"},
      {"the install script's marker where this user cannot add versions",
       installed,
       {{installed_marker, "installed"}},
       {installed, installed.parent_path()},
       "portable"},
      {"the archive's marker, even when writable",
       "/home/ada/Ardeno-0.5.0/bin/ardeno",
       {{"/home/ada/Ardeno-0.5.0/share/ardeno/install-kind", "portable\n"}},
       {"/home/ada/Ardeno-0.5.0/bin/ardeno", "/home/ada/Ardeno-0.5.0/bin", "/home/ada"},
       "portable"},
      {"no marker, even when writable",
       "/home/ada/bin/ardeno",
       {},
       {"/home/ada/bin/ardeno", "/home/ada/bin", "/"},
       "portable"},
      {"an unknown word", installed, {{installed_marker, "store"}}, {versions}, "portable"},
      {"an empty marker", installed, {{installed_marker, "\n"}}, {versions}, "portable"},
      {"unknown executable", std::nullopt, {}, {}, "portable"},
      {"relative executable", fs::path("ardeno"), {}, {"ardeno"}, "portable"},
  };
  for (const auto& c : cases) {
    const auto kind = install_kind(fake_facts(c.executable, c.files, c.writable));
    // A build tree comes back as a failure whose text is "development build", so the expected
    // string is the same in either branch.
    EXPECT_EQ(kind ? kind.value() : kind.error().text, c.expected) << c.name;
  }
}

// A package family name decides "store" even when the executable sits in a build tree next to a
// CMakeCache.txt.
TEST(InstallKindTest, PackagedWinsOverEverything) {
  auto facts = fake_facts("/src/build/ardeno", {{"/src/build/CMakeCache.txt", ""}}, {});
  facts.package_family_name = [] { return std::optional<std::string>("Ardeno_8wekyb3d8bbwe"); };
  EXPECT_EQ(install_kind(facts).value(), "store");
}

// Uses the real file-system facts with only the executable path redirected. Each change to the
// files shows in the very next call, so nothing is cached between calls. The pid in the folder
// name keeps concurrent test runs apart.
TEST(InstallKindTest, ReadsTheRealMarkerAfreshOnEveryCall) {
  const auto versions = fs::temp_directory_path() / ("ardeno-install-" + std::to_string(::getpid()));
  const auto tree = versions / "0.5.0";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "share/ardeno");
  auto facts = process_install_facts();
  facts.executable_path = [&] { return std::optional<fs::path>(tree / "bin" / "ardeno"); };
  std::ofstream(tree / "bin" / "ardeno") << "x";
  // The executable exists but there is no marker yet, which reads as portable.
  EXPECT_EQ(install_kind(facts).value(), "portable");
  std::ofstream(tree / "share/ardeno/install-kind") << "installed\n";
  EXPECT_EQ(install_kind(facts).value(), "installed");
  // tree/CMakeCache.txt sits one folder above bin/ardeno, which counts as a build tree and turns
  // the result into a failure.
  std::ofstream(tree / "CMakeCache.txt") << "x";
  EXPECT_FALSE(install_kind(facts).ok());
  fs::remove(tree / "CMakeCache.txt");
  // Writing through a new ofstream truncates the marker, so its text is now "package" alone.
  std::ofstream(tree / "share/ardeno/install-kind") << "package\n";
  EXPECT_EQ(install_kind(facts).value(), "store");
  fs::remove_all(versions);
}

// In the test binary there is no package identity, the executable path exists on disk, and a
// marker that is missing reads as nullopt rather than empty text.
TEST(ProcessInstallFactsTest, ThisProcessIsUnpackagedAndKnowsItsExecutable) {
  const auto real = process_install_facts();
  EXPECT_FALSE(real.package_family_name().has_value());
  ASSERT_TRUE(real.executable_path().has_value());
  EXPECT_TRUE(fs::exists(*real.executable_path()));
  EXPECT_FALSE(real.read_file("/nonexistent/ardeno/install-kind").has_value());
}

// The engine is taken from ../libexec/ardeno when that file exists there, and otherwise from
// beside the program. The marker lives at ../share/ardeno/install-kind. versions_root drops the
// version/bin/ardeno tail. The launch path goes through "current" in place of the version folder.
TEST(InstallLayoutTest, TheEngineOfTheTreeElseTheOneBesideTheProgram) {
  const std::set<fs::path> present = {"/usr/libexec/ardeno/ardeno-speech", "/src/build/ardeno-speech"};
  const auto is_file = [&](const fs::path& path) { return present.count(path) > 0; };
  EXPECT_EQ(speech_engine_path("/usr/bin/ardeno", is_file), "/usr/libexec/ardeno/ardeno-speech");
  EXPECT_EQ(speech_engine_path("/src/build/ardeno", is_file), "/src/build/ardeno-speech");
  EXPECT_EQ(install_marker_path("/opt/a/bin/ardeno"), "/opt/a/share/ardeno/install-kind");
  EXPECT_EQ(versions_root("/home/ada/.local/lib/ardeno/0.6.0/bin/ardeno"), "/home/ada/.local/lib/ardeno");
  EXPECT_EQ(installed_launch_path("/home/ada/.local/lib/ardeno/0.6.0/bin/ardeno"),
            "/home/ada/.local/lib/ardeno/current/bin/ardeno");
  EXPECT_EQ(engine_libraries_path("/usr/libexec/ardeno/ardeno-speech"), "/usr/share/ardeno/engine-libraries");
  EXPECT_EQ(engine_libraries_path("/src/build/ardeno-speech"), "/src/build/engine-libraries");
}

}  // namespace
}  // namespace ardeno
