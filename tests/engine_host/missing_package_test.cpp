// Naming the Debian package of a library the speech engine cannot load: from the list an install
// carries, else by Debian's naming rule.
#include "engine_host/missing_package.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine_host/engine_process.h"

namespace ardeno::engine_host {
namespace {

namespace fs = std::filesystem;

TEST(MissingPackageTest, DebiansNameForALibrary) {
  // The rule drops ".so" and appends the version, with a hyphen when the name already ends in a
  // digit: "libsoup-3.0.so.0" gives "libsoup-3.0-0", while "libsodium.so.23" gives "libsodium23".
  const std::pair<const char*, const char*> cases[] = {
      {"libpocketsphinx.so.3", "libpocketsphinx3"}, {"libespeak-ng.so.1", "libespeak-ng1"},
      {"libsoup-3.0.so.0", "libsoup-3.0-0"},        {"libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.1-0"},
      {"libsodium.so.23", "libsodium23"},
  };
  for (const auto& [soname, package] : cases) EXPECT_EQ(library_package(soname), package) << soname;
}

TEST(MissingPackageTest, TheListedPackageWinsOverTheRule) {
  // Each line is "<path> <package>". The "libxpulse-simple" line shows that a name merely ending
  // in the asked library does not count.
  const std::string listed =
      "/lib/x86_64-linux-gnu/libxpulse-simple.so.0 libother\n"
      "/lib/x86_64-linux-gnu/libpulse-simple.so.0 libpulse0\n"
      "/lib/x86_64-linux-gnu/libc.so.6 libc6\n";
  EXPECT_EQ(package_of_library("libpulse-simple.so.0", listed), "libpulse0");
  EXPECT_EQ(package_of_library("libespeak-ng.so.1", listed), "libespeak-ng1") << "not listed: the rule";
  // An empty list falls back to the rule, which here gives a different name from the listed
  // "libpulse0".
  EXPECT_EQ(package_of_library("libpulse-simple.so.0", ""), "libpulse-simple0");
}

TEST(MissingPackageTest, TheFirstLibraryLddCannotFind) {
  // ldd's form: tab-indented lines, missing ones marked "=> not found". The vdso line has no
  // arrow, and the first missing library in order wins over the second.
  const std::string text =
      "\tlinux-vdso.so.1 (0x00007ffd)\n"
      "\tlibpocketsphinx.so.3 => not found\n"
      "\tlibespeak-ng.so.1 => not found\n"
      "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f)\n";
  EXPECT_EQ(first_missing_library(text), "libpocketsphinx.so.3");
  EXPECT_EQ(first_missing_library("\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x0)\n"), std::nullopt);
}

// An engine that the loader stops for want of libardenogone.so.7, laid out as an install does
// (with its list) or as a build tree does (without one).
TEST(MissingPackageTest, AnEngineWhoseLibraryIsMissingNamesItsPackage) {
  const auto folder = fs::temp_directory_path() / ("ardeno-gone-" + std::to_string(::getpid()));
  // Clears what an earlier run in a process with the same id may have left.
  fs::remove_all(folder);
  const auto installed = folder / "tree/libexec/ardeno/ardeno-speech";
  const auto built = folder / "build/ardeno-speech";
  for (const auto& engine : {installed, built}) {
    fs::create_directories(engine.parent_path());
    // The same executable goes into both layouts, so only the presence of the list makes the two
    // cases differ.
    fs::copy_file(NEEDS_GONE_LIBRARY, engine);
  }
  // The list sits at share/ardeno beside the installed engine's libexec/ardeno. The build layout
  // has none, so its answer comes from the rule: libardenogone.so.7 gives libardenogone7.
  fs::create_directories(folder / "tree/share/ardeno");
  std::ofstream(folder / "tree/share/ardeno/engine-libraries")
      << "/lib/x86_64-linux-gnu/libc.so.6 libc6\n/usr/lib/ardeno-test/libardenogone.so.7 ardeno-gone-library\n";
  const std::pair<fs::path, std::string> cases[] = {{installed, "ardeno-gone-library"}, {built, "libardenogone7"}};
  for (const auto& [engine, package] : cases) {
    auto launched = EngineProcess::launch(EngineOptions{.executable = engine.string(), .page_origin = ""});
    ASSERT_TRUE(launched.ok()) << launched.error().text;
    const auto ready = launched.value()->wait_ready(std::chrono::seconds(10));
    ASSERT_FALSE(ready.ok()) << engine;
    EXPECT_EQ(ready.error().text, "the speech engine needs the package " + package) << engine;
    EXPECT_EQ(launched.value()->missing_package(), package) << engine;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ardeno::engine_host
