// The new version of a self-update inherits the single-instance socket and reports ready; when
// it fails, the old copy still holds the socket, so no other copy can start beside it.
#include "update/posix/successor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "minisign_fixture.h"

namespace ardeno::update {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

class SuccessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ardeno-successor-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "runtime");
    ::setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
    identifier_ =
        std::string("app.ardeno.successor-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A stand-in for the new version: a shell script with `body` after a line that records its
  // arguments and whether the socket it was handed is open.
  fs::path new_version(const std::string& body) {
    const auto path = folder_ / "ardeno";
    write_file(path,
               "#!/bin/sh\nhere=$(dirname \"$0\")\nprintf '%s\\n' \"$@\" > \"$here/args\"\n"
               "[ -e \"/proc/self/fd/$ARDENO_HANDOFF_LISTENER_FD\" ] && echo open > \"$here/listener\"\n" +
                   body);
    ::chmod(path.c_str(), 0755);
    return path;
  }

  // A later copy started now: does it hand over to a running one?
  SingleInstance::Role later_copy() {
    auto later = SingleInstance::acquire(identifier_, {{"ardeno"}, "/"});
    EXPECT_TRUE(later.ok());
    return later ? later.value().role() : SingleInstance::Role::primary;
  }

  fs::path folder_;
  std::string identifier_;
};

TEST_F(SuccessorTest, TheNewVersionGetsTheArgumentsAndTheSocketAndReportsReady) {
  auto old_copy = SingleInstance::acquire(identifier_, {{"ardeno"}, "/"});
  ASSERT_TRUE(old_copy.ok());
  const auto program = new_version("printf 'ready\\n' > \"/proc/self/fd/$ARDENO_HANDOFF_READY_FD\"\nsleep 1\n");
  const auto started = start_successor(program, {"--automation", "ardeno://open?x=1", "two words"},
                                       old_copy.value().listen_fd(), std::chrono::seconds(10));
  ASSERT_TRUE(started.ok()) << started.error().text;
  EXPECT_EQ(read_file(folder_ / "args"), "--automation\nardeno://open?x=1\ntwo words\n");
  EXPECT_EQ(read_file(folder_ / "listener"), "open\n");
}

TEST_F(SuccessorTest, ANewVersionThatFailsLeavesTheOldCopyTheOnlyOne) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"ends at once", "exit 3\n", "the new version stopped before its window opened (exit status 3)"},
      {"says something else", "printf 'hello\\n' > \"/proc/self/fd/$ARDENO_HANDOFF_READY_FD\"\nsleep 30\n",
       "the new version stopped before its window opened"},
      {"never reports", "exec sleep 30\n", "the new version did not start in time"},
  };
  auto old_copy = SingleInstance::acquire(identifier_, {{"ardeno"}, "/"});
  ASSERT_TRUE(old_copy.ok());
  ASSERT_EQ(old_copy.value().role(), SingleInstance::Role::primary);
  for (const auto& c : cases) {
    const auto began = std::chrono::steady_clock::now();
    const auto started =
        start_successor(new_version(c.body), {}, old_copy.value().listen_fd(), std::chrono::milliseconds(1500));
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error().text, c.error) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5)) << c.name;
    EXPECT_EQ(later_copy(), SingleInstance::Role::handed_over)
        << c.name << ": a second copy started beside the old one";
  }
}

TEST_F(SuccessorTest, OnlyTheSocketOfThisIdentifierIsAdopted) {
  auto running = SingleInstance::acquire(identifier_, {{"ardeno"}, "/"});
  ASSERT_TRUE(running.ok());
  auto other = SingleInstance::acquire(identifier_ + ".other", {{"ardeno"}, "/"});
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(SingleInstance::adopt(other.value().listen_fd(), identifier_).has_value());
  EXPECT_FALSE(SingleInstance::adopt(STDERR_FILENO, identifier_).has_value());
  // A copy of the descriptor stands in for the one the new version inherits.
  const int inherited = ::dup(running.value().listen_fd());
  auto adopted = SingleInstance::adopt(inherited, identifier_);
  ASSERT_TRUE(adopted.has_value());
  EXPECT_EQ(adopted->role(), SingleInstance::Role::primary);
  EXPECT_EQ(adopted->address(), running.value().address());
}

TEST_F(SuccessorTest, TheHandedDownDescriptorsLeaveTheEnvironment) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::setenv(kReadyFdVariable, std::to_string(ends[1]).c_str(), 1);
  ::setenv(kListenerFdVariable, "not a number", 1);
  auto handed = take_handed_down();
  EXPECT_EQ(std::getenv(kReadyFdVariable), nullptr);
  EXPECT_EQ(std::getenv(kListenerFdVariable), nullptr);
  EXPECT_FALSE(handed.listener_fd.has_value());
  ASSERT_TRUE(handed.ready);
  report_ready(handed.ready);
  char said[16] = {};
  EXPECT_EQ(::read(ends[0], said, sizeof said), 6);
  EXPECT_STREQ(said, "ready\n");
  ::close(ends[0]);

  // The previous copy has gone already: the new one reports into a closed pipe and lives on.
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  ::setenv(kReadyFdVariable, std::to_string(ends[1]).c_str(), 1);
  auto orphaned = take_handed_down();
  ASSERT_TRUE(orphaned.ready);
  report_ready(orphaned.ready);
  EXPECT_FALSE(orphaned.ready);
}

}  // namespace
}  // namespace ardeno::update
