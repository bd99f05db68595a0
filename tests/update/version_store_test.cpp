// The versions folder of an installed copy on a real file system: an update becomes a tree of
// its own and is switched to in one rename, and a program killed at any step starts afterwards
// as the old version or the new one, never a mix.
#include "update/posix/version_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "minisign_fixture.h"
#include "update/posix/self_update.h"

namespace ardeno::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_program;
using testing::write_file;

void executable(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  write_file(path, text);
  ::chmod(path.c_str(), 0755);
}

// A tree whose program says its version and asks its engine for the engine's.
void lay_out_tree(const fs::path& tree, const std::string& version, const std::string& marker) {
  executable(tree / "bin/ardeno",
             "#!/bin/sh\nhere=$(dirname \"$(readlink -f \"$0\")\")\n"
             "echo \"program " +
                 version + " engine $(\"$here/../libexec/ardeno/ardeno-speech\")\"\n");
  executable(tree / "libexec/ardeno/ardeno-speech", "#!/bin/sh\necho " + version + "\n");
  fs::create_directories(tree / "share/ardeno");
  write_file(tree / "share/ardeno/install-kind", marker + "\n");
}

// What running `{root}/current/bin/ardeno` prints, as a user's next start would.
std::string start_program(const fs::path& root) {
  const auto command = "'" + (root / "current/bin/ardeno").string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  return out;
}

class VersionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ardeno-versions-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    root_ = folder_ / "lib/ardeno";
    lay_out_tree(root_ / "0.5.0", "0.5.0", "installed");
    fs::create_directory_symlink("0.5.0", root_ / "current");
    archive_ = make_archive("Ardeno-0.6.0", [](const fs::path& tree) { lay_out_tree(tree, "0.6.0", "portable"); });
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A .tar.gz of what `fill` lays out in a folder named `top`.
  fs::path make_archive(const std::string& top, const std::function<void(const fs::path&)>& fill) {
    const auto source = folder_ / ("source-" + std::to_string(++archives_));
    fill(source / top);
    const auto archive = folder_ / ("update-" + std::to_string(archives_) + ".tar.gz");
    EXPECT_TRUE(run_program({"tar", "-czf", archive.string(), "-C", source.string(), "."}));
    return archive;
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder_, root_, archive_;
  int archives_ = 0;
};

TEST_F(VersionStoreTest, AnUpdateBecomesATreeOfItsOwnAndTheLinkSwitchesToIt) {
  VersionStore store(root_);
  const auto tree = store.prepare(archive_, "0.6.0");
  ASSERT_TRUE(tree.ok()) << tree.error().text;
  EXPECT_EQ(tree.value(), "0.6.0");
  EXPECT_EQ(start_program(root_), "program 0.5.0 engine 0.5.0\n") << "nothing switched before the switch";
  EXPECT_EQ(read_file(root_ / "0.6.0/share/ardeno/install-kind"), "installed\n") << "marked as the install's";

  const auto before = store.switch_to(tree.value());
  ASSERT_TRUE(before.ok()) << before.error().text;
  EXPECT_EQ(before.value(), "0.5.0");
  EXPECT_EQ(store.current(), "0.6.0");
  EXPECT_EQ(start_program(root_), "program 0.6.0 engine 0.6.0\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"0.5.0", "0.6.0", "current"}));

  store.remove_others();
  EXPECT_EQ(entries(), (std::vector<std::string>{"0.6.0", "current"}));
  // The same version once more gets a folder of its own.
  EXPECT_EQ(store.prepare(archive_, "0.6.0").value(), "0.6.0.1");
}

TEST_F(VersionStoreTest, AKillAtAnyStepLeavesAProgramThatStartsOldOrNewNeverAMix) {
  const std::vector<std::string> steps = {"unpacked", "checked", "synced", "placed", "linked"};
  for (const auto& kill_at : steps) {
    // A child does the update and dies at the step, as if killed there: no clean-up runs.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      VersionStore store(root_, [&](std::string_view step) {
        if (step == kill_at) ::_exit(9);
      });
      const auto tree = store.prepare(archive_, "0.6.0");
      if (tree) (void)store.switch_to(tree.value());
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << kill_at << ": the step was not reached";

    const bool switched = kill_at == "linked";
    EXPECT_EQ(start_program(root_), switched ? "program 0.6.0 engine 0.6.0\n" : "program 0.5.0 engine 0.5.0\n")
        << "killed after " << kill_at;
    // The next start tidies up what the killed update left, and updating again works.
    VersionStore store(root_);
    store.remove_others();
    EXPECT_EQ(entries(), (std::vector<std::string>{switched ? "0.6.0" : "0.5.0", "current"})) << kill_at;
    if (switched) {
      fs::remove_all(root_);
      SetUp();
    }
  }
}

TEST_F(VersionStoreTest, AnArchiveThatIsNotAWholeProgramChangesNothing) {
  struct Case {
    const char* name;
    fs::path archive;
    std::string version;
    std::string error;
  };
  const auto no_engine = make_archive("Ardeno-0.6.0", [](const fs::path& tree) {
    lay_out_tree(tree, "0.6.0", "portable");
    fs::remove(tree / "libexec/ardeno/ardeno-speech");
  });
  const auto two_folders = make_archive("a", [](const fs::path& tree) {
    lay_out_tree(tree, "0.6.0", "portable");
    lay_out_tree(tree.parent_path() / "b", "0.6.0", "portable");
  });
  const auto not_an_archive = folder_ / "not-an-archive.tar.gz";
  write_file(not_an_archive, "hello");
  const Case cases[] = {
      {"no engine", no_engine, "0.6.0", "the update archive lacks libexec/ardeno/ardeno-speech"},
      {"two folders", two_folders, "0.6.0", "the update archive does not hold one program folder"},
      {"not an archive", not_an_archive, "0.6.0", "the update archive could not be unpacked"},
      {"a version that is a path", archive_, "../../0.6.0", "invalid update version ../../0.6.0"},
  };
  VersionStore store(root_);
  for (const auto& c : cases) {
    const auto tree = store.prepare(c.archive, c.version);
    ASSERT_FALSE(tree.ok()) << c.name;
    EXPECT_EQ(tree.error().text, c.error) << c.name;
    EXPECT_EQ(entries(), (std::vector<std::string>{"0.5.0", "current"})) << c.name;
  }
  EXPECT_EQ(start_program(root_), "program 0.5.0 engine 0.5.0\n");
}

// The installer of the running program over this folder: only the install script's copy
// replaces itself; a new version that does not start leaves the old one current.
TEST_F(VersionStoreTest, OnlyTheInstallScriptsCopyReplacesItselfAndAFailedStartSwitchesBack) {
  auto facts = process_install_facts();
  facts.executable_path = [this] { return std::optional<fs::path>(root_ / "0.5.0/bin/ardeno"); };
  std::vector<std::string> quits;
  auto installer = self_update_installer({.facts = facts,
                                          .arguments = {},
                                          .listener_fd = -1,
                                          .quit = [&] { quits.push_back("quit"); },
                                          .ready_within = std::chrono::seconds(5),
                                          .after_step = {}});
  ASSERT_TRUE(installer.prepare(archive_, "0.6.0").ok());
  // This stand-in for 0.6.0 never reports that its window is up.
  const auto installed = installer.install("0.6.0");
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().text, "the new version stopped before its window opened (exit status 0)");
  EXPECT_EQ(VersionStore(root_).current(), "0.5.0");
  EXPECT_TRUE(quits.empty());

  const std::pair<const char*, const char*> others[] = {
      {"package", "Ardeno was installed by the system's package manager, which updates it"},
      {"portable", "a portable copy of Ardeno does not replace itself"},
  };
  for (const auto& [marker, refusal] : others) {
    write_file(root_ / "0.5.0/share/ardeno/install-kind", std::string(marker) + "\n");
    EXPECT_EQ(installer.create_staging_file().error().text, refusal) << marker;
    EXPECT_EQ(installer.prepare(archive_, "0.6.0").error().text, refusal) << marker;
    EXPECT_EQ(installer.install("0.6.0").error().text, refusal) << marker;
    EXPECT_EQ(VersionStore(root_).current(), "0.5.0") << marker;
  }
}

}  // namespace
}  // namespace ardeno::update
