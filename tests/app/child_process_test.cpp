// Owned child processes: what the caller learns of how a child ended.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "app/posix/child_process.h"
#include "app/posix/piped_child.h"

namespace ardeno {
namespace {

TEST(ChildProcessTest, WaitingAnswersHowTheChildEnded) {
  const std::pair<std::string, int> cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"echo noise; exit 7", 7}};
  for (const auto& [script, code] : cases) {
    auto child = spawn_piped({"/bin/sh", "-c", script});
    ASSERT_TRUE(child.ok()) << script;
    const auto status = child.value().process.wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(status.has_value()) << script;
    EXPECT_TRUE(WIFEXITED(*status)) << script;
    EXPECT_EQ(WEXITSTATUS(*status), code) << script;
    EXPECT_FALSE(child.value().process) << "reaped, and forgotten by its owner";

    const auto quiet = run_quietly({"sh", "-c", script});
    ASSERT_TRUE(quiet.ok()) << script;
    EXPECT_EQ(WEXITSTATUS(quiet.value()), code) << script;
  }
  EXPECT_FALSE(run_quietly({"ardeno-no-such-program"}).ok());
}

}  // namespace
}  // namespace ardeno
