// The host's handle on the engine, with a stand-in engine (a shell script) that reports ready,
// records how it was started and what it was handed, and then stops.
#include "engine_host/engine_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace ardeno::engine_host {
namespace {

struct StandIn {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ardeno-engine-" + std::to_string(::getpid()));
  std::filesystem::path script = dir / "engine";
  std::filesystem::path log = dir / "starts";

  explicit StandIn(double lives_seconds) {
    std::filesystem::create_directories(dir);
    std::ofstream(script) << "#!/bin/sh\nread secret\necho \"$1 $secret\" >> '" << log.string()
                          << "'\necho ready 45678 es,ca\nexec sleep " << lives_seconds << "\n";
    chmod(script.c_str(), 0755);
  }
  ~StandIn() { std::filesystem::remove_all(dir); }

  std::vector<std::string> starts() const {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

void run_loop_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
}

TEST(EngineProcessTest, StartsWithTheSecretOnItsPipeAndReadsWhereItListens) {
  StandIn engine(30);
  auto started = EngineProcess::start(engine.script.string(), "per-run-secret", std::chrono::seconds(5));
  ASSERT_TRUE(started.ok()) << started.error().text;
  EXPECT_EQ(started.value()->ready().port, 45678);
  EXPECT_EQ(started.value()->ready().targets, (std::vector<std::string>{"es", "ca"}));
  EXPECT_EQ(engine.starts(), (std::vector<std::string>{"--port=0 per-run-secret"}));
}

TEST(EngineProcessTest, ALaunchedEngineGetsReadyWhileTheCallerWorksAndIsReadOnce) {
  StandIn engine(30);
  auto launched = EngineProcess::launch(engine.script.string(), "s");
  ASSERT_TRUE(launched.ok()) << launched.error().text;
  EXPECT_EQ(launched.value()->ready().port, 0);  // nothing read yet
  run_loop_for(std::chrono::milliseconds(300));  // the greeting waits in the pipe meanwhile
  ASSERT_TRUE(launched.value()->wait_ready(std::chrono::seconds(5)).ok());
  EXPECT_EQ(launched.value()->ready().port, 45678);
  EXPECT_FALSE(launched.value()->wait_ready(std::chrono::seconds(1)).ok());
}

TEST(EngineProcessTest, StartsADeadEngineOnceMoreOnTheSamePort) {
  StandIn engine(0.2);
  auto started = EngineProcess::start(engine.script.string(), "s", std::chrono::seconds(5));
  ASSERT_TRUE(started.ok()) << started.error().text;
  run_loop_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(engine.starts(), (std::vector<std::string>{"--port=0 s", "--port=45678 s"}));
}

TEST(EngineProcessTest, AnEngineStartedAgainIsTheBuildOfTheFirstStartEvenWhenItsFileWasReplaced) {
  StandIn engine(0.5);
  auto started = EngineProcess::start(engine.script.string(), "s", std::chrono::seconds(5));
  ASSERT_TRUE(started.ok()) << started.error().text;
  // An update (or the package manager) puts another build in the engine's place meanwhile.
  const auto next = engine.dir / "next";
  std::ofstream(next) << "#!/bin/sh\nread secret\necho \"other build $1\" >> '" << engine.log.string()
                      << "'\necho ready 45678 es\nexec sleep 30\n";
  chmod(next.c_str(), 0755);
  std::filesystem::rename(next, engine.script);
  run_loop_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(engine.starts(), (std::vector<std::string>{"--port=0 s", "--port=45678 s"}));
}

TEST(EngineProcessTest, AnEngineWithoutItsSpeechDataNamesThePackage) {
  StandIn engine(30);
  std::ofstream(engine.script) << "#!/bin/sh\nread secret\necho missing pocketsphinx-en-us\nexit 1\n";
  auto launched = EngineProcess::launch(engine.script.string(), "s");
  ASSERT_TRUE(launched.ok()) << launched.error().text;
  const auto ready = launched.value()->wait_ready(std::chrono::seconds(5));
  ASSERT_FALSE(ready.ok());
  EXPECT_EQ(ready.error().text, "the speech engine needs the package pocketsphinx-en-us");
  EXPECT_EQ(launched.value()->missing_package(), "pocketsphinx-en-us");
}

TEST(EngineProcessTest, FailsWhenTheEngineCannotStartOrSaysNothing) {
  EXPECT_FALSE(EngineProcess::start("/nonexistent/ardeno-speech", "s", std::chrono::seconds(1)).ok());
  StandIn silent(30);
  std::ofstream(silent.script) << "#!/bin/sh\nexec sleep 30\n";
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_FALSE(EngineProcess::start(silent.script.string(), "s", std::chrono::milliseconds(300)).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ardeno::engine_host
