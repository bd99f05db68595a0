// Owned child processes: what the caller learns of how a child ended.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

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

bool sigpipe_in(bool pending) {
  sigset_t set;
  if (pending)
    sigpending(&set);
  else
    pthread_sigmask(SIG_SETMASK, nullptr, &set);
  return sigismember(&set, SIGPIPE) == 1;
}

// A child that ends before reading (the loader refusing it) must not take the program with it.
TEST(PipeWriteTest, AReaderThatHasEndedGivesEpipeAndLeavesNoSignal) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_TRUE(write_to_pipe(ends[1], "secret\n"));
  char got[16] = {};
  EXPECT_EQ(read(ends[0], got, sizeof got), 7);
  EXPECT_STREQ(got, "secret\n");
  close(ends[0]);
  errno = 0;
  EXPECT_FALSE(write_to_pipe(ends[1], "secret\n"));
  EXPECT_EQ(errno, EPIPE);
  EXPECT_FALSE(sigpipe_in(true)) << "its own signal taken back";
  EXPECT_FALSE(sigpipe_in(false)) << "the mask as it was";

  // A SIGPIPE that was pending before belongs to someone else: it stays.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  raise(SIGPIPE);
  EXPECT_FALSE(write_to_pipe(ends[1], "secret\n"));
  EXPECT_TRUE(sigpipe_in(true));
  EXPECT_TRUE(sigpipe_in(false)) << "still blocked, as the caller had it";
  int taken = 0;
  sigwait(&pipe_signal, &taken);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(ends[1]);
}

}  // namespace
}  // namespace ardeno
