// The host's handle on the engine, with a stand-in engine (a shell script) that records how it
// was started and what it was handed, and then behaves as each test needs.
#include "engine_host/engine_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>

namespace ardeno::engine_host {
namespace {

using namespace std::chrono_literals;

// A throwaway engine in a folder named after this test process: the script reads one line, the
// secret, from its input and appends "<arguments> <secret>" to the log. It then counts the log's
// lines to get n, so n is 1 on the first start and 2 on the second. It turns "--port=0" into port
// 45678, runs `before_greeting`, prints "ready <port> es,ca" and runs `then`. A `before_greeting`
// that exits or changes the port decides what the host reads.
struct StandIn {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ardeno-engine-" + std::to_string(::getpid()));
  std::filesystem::path script = dir / "engine";
  std::filesystem::path log = dir / "starts";

  // `then` runs after the greeting; $n is the number of this start, $port the port asked for.
  explicit StandIn(const std::string& then, const std::string& before_greeting = "") {
    std::filesystem::create_directories(dir);
    std::ofstream(script) << "#!/bin/sh\nread secret\necho \"$* $secret\" >> '" << log.string() << "'\n"
                          << "n=$(wc -l < '" << log.string() << "')\nport=${1#--port=}\n"
                          << "[ \"$port\" = 0 ] && port=45678\n"
                          << before_greeting << "\necho ready $port es,ca\n"
                          << then << "\n";
    // The script is written without the executable bit, and the host runs it through its
    // "#!/bin/sh" line, so it must be made executable here.
    chmod(script.c_str(), 0755);
  }
  // Removes the script, the log and anything a test put beside them, such as the replacement
  // build.
  ~StandIn() { std::filesystem::remove_all(dir); }

  // One line per start, in start order. Before the first start there is no log, so the stream
  // fails and the list is empty.
  std::vector<std::string> starts() const {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

EngineOptions options_for(const StandIn& engine) {
  return EngineOptions{.executable = engine.script.string(), .page_origin = "ardeno-ui://app"};
}

// Polls the default main context every 5 ms without blocking, so sources waiting there are
// dispatched while the test waits. It returns nothing, so callers check the state themselves after
// it gives up at `at_most`.
void run_loop_until(const std::function<bool()>& done, std::chrono::milliseconds at_most = 5000ms) {
  const auto until = std::chrono::steady_clock::now() + at_most;
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(5000);
}

// Signs as the page's fetch does, on a worker thread, while the main loop runs here.
Result<LocalEngineLink::Signature> sign_while_the_loop_runs(EngineGate& gate) {
  // wait_for(0ms) only polls, so the main loop keeps turning while the worker signs. Fifteen
  // seconds leaves room for a signing that first starts the engine again; if the worker is still
  // busy then, get() blocks.
  auto signing = std::async(std::launch::async, [&] { return gate.sign_request(); });
  run_loop_until([&] { return signing.wait_for(0ms) == std::future_status::ready; }, 15000ms);
  return signing.get();
}

// Group 1 is the port the host asked for, and group 2 is the secret from the pipe, exactly 64
// lowercase hex digits, so a missing or short secret fails the match.
const std::regex kStart(R"(--port=(\d+) --page-origin=ardeno-ui://app ([0-9a-f]{64}))");

TEST(EngineProcessTest, StartsWithAFreshSecretOnItsPipeAndReadsWhereItListens) {
  StandIn engine("exec sleep 30");
  auto started = EngineProcess::start(options_for(engine), 5s);
  ASSERT_TRUE(started.ok()) << started.error().text;
  EXPECT_EQ(started.value()->ready().port, 45678);
  EXPECT_EQ(started.value()->ready().targets, (std::vector<std::string>{"es", "ca"}));
  const auto starts = engine.starts();
  ASSERT_EQ(starts.size(), 1u);
  std::smatch start;
  ASSERT_TRUE(std::regex_match(starts[0], start, kStart)) << starts[0];
  // The first start asks for port 0, yet ready() reports 45678: the port comes from the greeting,
  // not from the arguments.
  EXPECT_EQ(start[1], "0");
  EXPECT_EQ(started.value()->gate()->state(), EngineGate::State::ready);
  EXPECT_TRUE(sign_while_the_loop_runs(*started.value()->gate()).ok());
}

TEST(EngineProcessTest, ALaunchedEngineGetsReadyWhileTheCallerWorksAndIsReadOnce) {
  StandIn engine("exec sleep 30");
  auto launched = EngineProcess::launch(options_for(engine));
  ASSERT_TRUE(launched.ok()) << launched.error().text;
  EXPECT_EQ(launched.value()->ready().port, 0);  // nothing read yet
  run_loop_until([] { return false; }, 300ms);   // the greeting waits in the pipe meanwhile
  ASSERT_TRUE(launched.value()->wait_ready(5s).ok());
  EXPECT_EQ(launched.value()->ready().port, 45678);
  // The greeting has already been taken from the pipe, so a second wait finds none and fails.
  EXPECT_FALSE(launched.value()->wait_ready(1s).ok());
}

TEST(EngineProcessTest, ADeadEngineStartsOnceMoreOnTheSamePortWithANewSecretThenOnlyForAKeyRequest) {
  // The first two starts die soon after their greeting; the third lives.
  StandIn engine("[ $n -le 2 ] && exec sleep 0.3\nexec sleep 30");
  auto started = EngineProcess::start(options_for(engine), 5s);
  ASSERT_TRUE(started.ok()) << started.error().text;
  auto& gate = *started.value()->gate();
  // Start 1 dies after 0.3 s, the host starts it once more (start 2), and start 2 dies too; only
  // then is the gate failed.
  run_loop_until([&] { return gate.state() == EngineGate::State::failed; });
  ASSERT_EQ(gate.state(), EngineGate::State::failed);
  // Half a second more shows that a failed gate starts nothing by itself.
  run_loop_until([] { return false; }, 500ms);
  ASSERT_EQ(engine.starts().size(), 2u);  // no third start by itself

  // The request itself brings about start 3, and it is signed only after that start has greeted.
  const auto signature = sign_while_the_loop_runs(gate);
  ASSERT_TRUE(signature.ok()) << signature.error().text;
  const auto starts = engine.starts();
  ASSERT_EQ(starts.size(), 3u);
  std::smatch first, second, third;
  ASSERT_TRUE(std::regex_match(starts[0], first, kStart));
  ASSERT_TRUE(std::regex_match(starts[1], second, kStart));
  ASSERT_TRUE(std::regex_match(starts[2], third, kStart));
  // Each start again asks for the port the first start reported, never 0 again.
  EXPECT_EQ(second[1], "45678");
  EXPECT_EQ(third[1], "45678");
  // Each start gets a secret of its own, so a secret read from a dead engine signs nothing for the
  // next one.
  EXPECT_NE(first[2], second[2]);
  EXPECT_NE(second[2], third[2]);
  // Signed with the secret of the engine that runs now.
  const auto nonce = signature.value().authorization.substr(11, 32);
  EXPECT_EQ(speech::authorized_nonce(third[2].str(), signature.value().authorization), nonce);
  EXPECT_FALSE(speech::authorized_nonce(second[2].str(), signature.value().authorization));
}

TEST(EngineProcessTest, WhenAnotherProgramHoldsThePortNothingIsSignedAndTheReasonIsGiven) {
  // Every start after the first finds its port taken.
  StandIn engine("exec sleep 30", "[ $n -gt 1 ] && exit 3");
  auto started = EngineProcess::start(options_for(engine), 5s);
  ASSERT_TRUE(started.ok()) << started.error().text;
  auto& gate = *started.value()->gate();
  ::kill(started.value()->pid(), SIGKILL);
  run_loop_until([&] { return gate.state() == EngineGate::State::failed; });
  ASSERT_EQ(gate.state(), EngineGate::State::failed);
  for (int request = 0; request < 2; ++request) {
    const auto signature = sign_while_the_loop_runs(gate);
    ASSERT_FALSE(signature.ok());
    EXPECT_NE(signature.error().text.find("Another program is using 127.0.0.1:45678"), std::string::npos)
        << signature.error().text;
  }
  // Each key request tried the port once more.
  EXPECT_EQ(engine.starts().size(), 4u);
}

TEST(EngineProcessTest, AStartThatGivesTheWrongPortIsNotTrusted) {
  // The second start announces 45679 while the host asked for 45678; a gate that accepted this
  // would end ready, not failed.
  StandIn engine("exec sleep 30", "[ $n -gt 1 ] && port=45679");
  auto started = EngineProcess::start(options_for(engine), 5s);
  ASSERT_TRUE(started.ok()) << started.error().text;
  auto& gate = *started.value()->gate();
  ::kill(started.value()->pid(), SIGKILL);
  run_loop_until([&] { return engine.starts().size() == 2 && gate.state() == EngineGate::State::failed; });
  EXPECT_EQ(gate.state(), EngineGate::State::failed);
}

TEST(EngineProcessTest, AnEngineStartedAgainIsTheBuildOfTheFirstStartEvenWhenItsFileWasReplaced) {
  // The first start lives 0.5 s, long enough for the file to be replaced before the host starts
  // the engine again.
  StandIn engine("[ $n -le 1 ] && exec sleep 0.5\nexec sleep 30");
  auto started = EngineProcess::start(options_for(engine), 5s);
  ASSERT_TRUE(started.ok()) << started.error().text;
  // An update (or the package manager) puts another build in the engine's place meanwhile.
  const auto next = engine.dir / "next";
  std::ofstream(next) << "#!/bin/sh\nread secret\necho \"other build $1\" >> '" << engine.log.string()
                      << "'\necho ready 45678 es\nexec sleep 30\n";
  chmod(next.c_str(), 0755);
  // rename puts the new file in the old one's place in a single step. A second start that ran the
  // new file would log "other build …", which kStart does not match.
  std::filesystem::rename(next, engine.script);
  run_loop_until([&] { return engine.starts().size() >= 2; });
  const auto starts = engine.starts();
  ASSERT_EQ(starts.size(), 2u);
  std::smatch again;
  ASSERT_TRUE(std::regex_match(starts[1], again, kStart)) << starts[1];
  EXPECT_EQ(again[1], "45678");
}

TEST(EngineProcessTest, AnEngineWithoutItsSpeechDataNamesThePackage) {
  StandIn engine("");
  // Truncating the existing script keeps its 0755 mode, so the replacement still runs.
  std::ofstream(engine.script) << "#!/bin/sh\nread secret\necho missing pocketsphinx-en-us\nexit 1\n";
  auto launched = EngineProcess::launch(options_for(engine));
  ASSERT_TRUE(launched.ok()) << launched.error().text;
  const auto ready = launched.value()->wait_ready(5s);
  ASSERT_FALSE(ready.ok());
  EXPECT_EQ(ready.error().text, "the speech engine needs the package pocketsphinx-en-us");
  EXPECT_EQ(launched.value()->missing_package(), "pocketsphinx-en-us");
}

TEST(EngineProcessTest, FailsWhenTheEngineCannotStartOrSaysNothing) {
  EXPECT_FALSE(
      EngineProcess::start(EngineOptions{.executable = "/nonexistent/ardeno-speech", .page_origin = ""}, 1s).ok());
  StandIn silent("");
  // The replacement never greets. The check that start returns within 5 s shows the 300 ms limit
  // ends the wait, not the script's 30 s sleep.
  std::ofstream(silent.script) << "#!/bin/sh\nexec sleep 30\n";
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(EngineProcess::start(options_for(silent), 300ms).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

}  // namespace
}  // namespace ardeno::engine_host
