// The hand-off on a real folder: replace, start with the arguments, or leave the old file.
#include "update/posix/self_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "minisign_fixture.h"

namespace ardeno::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A stand-in for the new version: records its arguments beside itself.
const std::string kNewVersion =
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/started.tmp\"\n"
    "mv \"$(dirname \"$0\")/started.tmp\" \"$(dirname \"$0\")/started\"\n";
// The tests compare the executable with this text to prove the old file was left in place.
const std::string kOldVersion = "#!/bin/sh\necho old\n";

// Each test gets a folder named from the process id and the test name, so tests never share files.
// The folder holds an executable with owner read, write and execute.
class SelfReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ardeno-replace-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    write_file(executable(), kOldVersion);
    fs::permissions(executable(), fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path executable() const { return folder_ / "ardeno"; }
  // The names are sorted so they can be compared with an exact expected list. Any staging folder
  // or temporary file left behind shows up as an extra name.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The hooks append to steps_, so a test can check both the order of release and quit and whether
  // quit was reached at all.
  RestartHooks recording_hooks() {
    return RestartHooks{.release_single_instance = [this] { steps_.push_back("release"); },
                        .quit = [this] { steps_.push_back("quit"); }};
  }

  fs::path folder_;
  std::vector<std::string> steps_;
};

TEST_F(SelfReplaceTest, TheNewFileTakesThePlaceAndStartsWithTheSameArguments) {
  const std::vector<std::string> args = {"--automation", "ardeno://open?x=1", "two words"};
  // The arguments include a URL with '?' and one with a space. The script prints one argument per
  // line, so these must arrive unsplit and unchanged.
  const auto done = replace_and_restart(executable(), kNewVersion, "0.6.0", args, recording_hooks());
  ASSERT_TRUE(done.ok()) << done.error().text;
  EXPECT_EQ(steps_, (std::vector<std::string>{"release", "quit"}));
  EXPECT_EQ(read_file(executable()), kNewVersion);
  EXPECT_TRUE((fs::status(executable()).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The new program runs on its own, so the test polls every 20 ms for up to 10 s. The script
  // writes started.tmp and then renames it, so once "started" exists its content is complete.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(folder_ / "started") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(read_file(folder_ / "started"), "--automation\nardeno://open?x=1\ntwo words\n");
  EXPECT_EQ(leftovers(), (std::vector<std::string>{"ardeno", "started"})) << "the staging folder is gone";
}

TEST_F(SelfReplaceTest, ANewFileThatCannotStartLeavesTheOldOneInPlace) {
  // The literal is split because "\x7fE" would otherwise be read as a single hex escape. The
  // explicit length of 12 is one byte plus the 11 characters that follow. The executable magic
  // prefix is followed by no valid image, so starting it fails.
  const auto done = replace_and_restart(executable(),
                                        std::string("\x7f"
                                                    "ELF garbage",
                                                    12),
                                        "0.6.0", {}, recording_hooks());
  ASSERT_FALSE(done.ok());
  // The error must name the path it tried to start. The old file must stay, quit must never run,
  // and nothing may be left behind.
  EXPECT_NE(done.error().text.find("start " + executable().string()), std::string::npos) << done.error().text;
  EXPECT_EQ(read_file(executable()), kOldVersion);
  EXPECT_EQ(std::count(steps_.begin(), steps_.end(), "quit"), 0);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"ardeno"});
}

TEST_F(SelfReplaceTest, RefusesWhatCouldEscapeTheFolder) {
  struct Case {
    const char* name;
    fs::path executable;
    std::string version;
  };
  // Each case must be refused before any change. They are a version with a slash that could climb
  // out through "..", an empty version, a relative executable path, and an executable whose folder
  // does not exist.
  const Case cases[] = {
      {"a version with a slash", executable(), "0.6.0/../../x"},
      {"an empty version", executable(), ""},
      {"a relative executable", "ardeno", "0.6.0"},
      {"a missing folder", folder_ / "missing" / "ardeno", "0.6.0"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(replace_and_restart(c.executable, kNewVersion, c.version, {}, recording_hooks()).ok()) << c.name;
  }
  // steps_ stays empty over all cases, so no hook ran for any refusal.
  EXPECT_TRUE(steps_.empty());
  EXPECT_EQ(read_file(executable()), kOldVersion);
  EXPECT_EQ(leftovers(), std::vector<std::string>{"ardeno"});
}

}  // namespace
}  // namespace ardeno::update
