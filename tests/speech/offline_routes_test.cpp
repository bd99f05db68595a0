// The routes list: reading it, choosing each target's route among the installed modes, and
// sentences through chains of pipelines that share their stages.
#include "speech/offline_routes.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "speech/apertium_translator.h"

namespace ardeno::speech {
namespace {

// parse_routes is expected to keep one route for each tab-separated line that has a target and at
// least one mode. Lines starting with '#' and blank lines go, columns after the modes are ignored,
// and two spaces between modes still give two modes. A line whose mode column is empty ("xx") or
// that has no tab is dropped.
TEST(OfflineRoutesTest, ReadsTargetsAndModesAndSkipsCommentsScoresAndLinesWithoutModes) {
  const auto routes = parse_routes(
      "# comment\n"
      "\n"
      "es\teng-spa\t0.647\t0.761\n"
      "it\teng-cat cat-ita\t0.638\t0.862\n"
      "pt\teng-cat  cat-por_BR\n"
      "xx\t\t0.5\n"
      "no tab here\n");
  EXPECT_EQ(routes, (std::vector<Route>{
                        {"es", {"eng-spa"}}, {"it", {"eng-cat", "cat-ita"}}, {"pt", {"eng-cat", "cat-por_BR"}}}));
}

// The list order is the order of preference. For each target, the first route whose every mode
// file the predicate reports present is kept, and later routes for that target are not used. With
// only eng-spa, eng-cat and spa-ita installed, "it" lacks cat-ita in its first route, so it falls
// to eng-spa then spa-ita.
TEST(OfflineRoutesTest, EachTargetTakesItsFirstRouteWhoseModesAreAllInstalled) {
  const std::vector<Route> list = {
      {"es", {"eng-spa"}},
      {"es", {"eng-cat", "cat-spa"}},
      {"ca", {"eng-cat"}},
      {"it", {"eng-cat", "cat-ita"}},
      {"it", {"eng-spa", "spa-ita"}},
  };
  struct Case {
    const char* name;
    std::set<std::string> installed;
    std::vector<std::pair<std::string, std::vector<std::string>>> expected;
  };
  // The last two cases expect no route at all. With only cat-ita and spa-ita, every route lacks
  // its first stage, so no target is kept with a partial chain.
  const Case cases[] = {
      {"everything",
       {"eng-spa", "eng-cat", "cat-spa", "cat-ita", "spa-ita"},
       {{"es", {"eng-spa"}}, {"ca", {"eng-cat"}}, {"it", {"eng-cat", "cat-ita"}}}},
      {"no English-Spanish: Spanish through Catalan",
       {"eng-cat", "cat-spa", "cat-ita", "spa-ita"},
       {{"es", {"eng-cat", "cat-spa"}}, {"ca", {"eng-cat"}}, {"it", {"eng-cat", "cat-ita"}}}},
      {"no Catalan-Italian: Italian through Spanish",
       {"eng-spa", "eng-cat", "spa-ita"},
       {{"es", {"eng-spa"}}, {"ca", {"eng-cat"}}, {"it", {"eng-spa", "spa-ita"}}}},
      {"a second stage without its first", {"cat-ita", "spa-ita"}, {}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    // The predicate gets a file path under the directory passed in. Its stem is the bare mode
    // name, which is all the installed set holds.
    const auto chosen = choose_routes(list, "/m", [&](const std::string& file) {
      return c.installed.contains(std::filesystem::path(file).stem().string());
    });
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const auto& route : chosen) {
      std::vector<std::string> modes;
      for (const auto& file : route.mode_files) {
        EXPECT_EQ(std::filesystem::path(file).parent_path(), "/m") << c.name;
        modes.push_back(std::filesystem::path(file).stem().string());
      }
      got.emplace_back(route.target, modes);
    }
    // The expected order is es, ca, it in every case, the order in which the targets first appear
    // in the list.
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Modes that are shell commands: each prefixes what it reads and notes each start in a log.
class FakeModes {
 public:
  // The directory name carries the process id, so test processes running side by side use
  // different directories. The destructor removes the directory together with the log.
  FakeModes() { std::filesystem::create_directories(dir_); }
  ~FakeModes() { std::filesystem::remove_all(dir_); }

  std::string add(const std::string& name, const std::string& command) {
    const auto file = dir_ / (name + ".mode");
    // The mode file is one shell line. It first appends the mode's name to the shared log, so each
    // start of a pipeline from this file leaves one line, then runs the given command.
    std::ofstream(file) << "echo " << name << " >> '" << log_.string() << "'; " << command << "\n";
    return file.string();
  }
  // exec makes sed the pipeline's process. With -z it reads NUL-separated records and puts the
  // name and a dash in front of each. With -u it flushes each record at once, so an answer comes
  // without waiting for more input.
  std::string prefixing(const std::string& name) { return add(name, "exec sed -u -z 's/^/" + name + "-/'"); }
  std::multiset<std::string> starts() const {
    std::multiset<std::string> names;
    std::ifstream log(log_);
    // A multiset, because a mode started twice must count twice. Before any start the log does not
    // exist, the stream reads nothing and the set stays empty.
    for (std::string name; log >> name;) names.insert(name);
    return names;
  }

 private:
  // dir_ is declared before log_, so it is already set when log_ is built from it.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("ardeno-modes-" + std::to_string(::getpid()));
  std::filesystem::path log_ = dir_ / "starts";
};

using namespace std::chrono_literals;

// Runs what the translator posts to the loop until `count` answers came, at most 20 s.
class Loop {
 public:
  LoopPoster poster() {
    // The translator may post from its own threads, so tasks are only queued here under the mutex,
    // and they run later on the thread inside run_until.
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(task));
    };
  }
  void run_until(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    // done is checked before each round. After 20 s the loop returns whether or not done holds,
    // leaving the failure to the test's expectations.
    while (!done() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(10ms);
      std::vector<std::function<void()>> tasks;
      {
        std::lock_guard lock(mutex_);
        // The queue is swapped out under the lock and the tasks run after it is released. A task
        // can then post further tasks without blocking on the mutex.
        tasks.swap(posted_);
      }
      for (auto& task : tasks) task();
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> posted_;
};

TEST(ApertiumTranslatorTest, AChainPassesEachSentenceThroughBothStagesAndSharesItsFirstWithTheDirectPair) {
  FakeModes modes;
  const auto first = modes.prefixing("a");
  const auto second = modes.prefixing("b");
  const auto unused = modes.prefixing("c");
  Loop loop;
  std::map<std::string, std::vector<std::optional<std::string>>> answers;
  {
    // Target "aa" uses mode a alone and "bb" chains a then b, so a is shared; "cc" is never
    // prepared or asked for. The translator lives only in this block, so it is destroyed before
    // the answers and the start log are checked.
    ApertiumTranslator translator({{"aa", {first}}, {"bb", {first, second}}, {"cc", {unused}}}, loop.poster());
    EXPECT_EQ(translator.targets(), (std::vector<std::string>{"aa", "bb", "cc"}));
    translator.prepare("bb");
    // Requests for the two targets are interleaved, so both lean on the shared first stage in
    // turn.
    for (const auto* sentence : {"One.", "Two."}) {
      for (const auto* target : {"bb", "aa"})
        translator.translate(target, sentence,
                             [&, target](auto translation) { answers[target].push_back(translation); });
    }
    loop.run_until([&] { return answers["aa"].size() == 2 && answers["bb"].size() == 2; });
  }
  // Tracing "One." through bb: stage a makes "a-One.", then stage b makes "b-a-One.". Each
  // target's answers come back in the order its sentences were asked.
  EXPECT_EQ(answers["bb"], (std::vector<std::optional<std::string>>{"b-a-One.", "b-a-Two."}));
  EXPECT_EQ(answers["aa"], (std::vector<std::optional<std::string>>{"a-One.", "a-Two."}));
  // One pipeline per mode, and none for the target nobody asked for.
  EXPECT_EQ(modes.starts(), (std::multiset<std::string>{"a", "b"}));
}

TEST(ApertiumTranslatorTest, ASecondStageThatHangsCostsItsSentenceAndLeavesTheFirstStageWorking) {
  FakeModes modes;
  const auto first = modes.prefixing("a");
  // The h mode never reads or writes anything; its shell loops forever, so a sentence sent into it
  // never comes back.
  const auto hung = modes.add("h", "while :; do sleep 0.05; done");
  Loop loop;
  std::vector<std::optional<std::string>> chained, direct;
  ApertiumTranslator translator({{"aa", {first}}, {"hh", {first, hung}}}, loop.poster(), 300ms, 300ms);
  translator.translate("hh", "One.", [&](auto translation) { chained.push_back(translation); });
  loop.run_until([&] { return chained.size() == 1; });
  translator.translate("aa", "Two.", [&](auto translation) { direct.push_back(translation); });
  loop.run_until([&] { return direct.size() == 1; });
  // The chained sentence is expected to end as nullopt within the loop's 20 s. The direct pair,
  // which goes through the same first stage, must still answer afterwards.
  EXPECT_EQ(chained, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(direct, (std::vector<std::optional<std::string>>{"a-Two."}));
}

TEST(ApertiumTranslatorTest, APipelineStillLoadingItsDictionariesTranslatesTheSentencesWaitingForIt) {
  FakeModes modes;
  // Mode s sleeps a second before its sed starts, well over the 300 ms each sentence is given
  // here.
  const auto slow = modes.add("s", "sleep 1; exec sed -u -z 's/^/s-/'");
  Loop loop;
  std::vector<std::optional<std::string>> answers;
  // Each sentence may take 300 ms, and the pipeline takes a second to start.
  ApertiumTranslator translator({{"ss", {slow}}}, loop.poster(), 300ms, 20s);
  // prepare starts loading before the two sentences are queued. Both must still be answered once
  // the pipeline is up, and the single "s" in the log shows that prepare and translate shared one
  // start.
  translator.prepare("ss");
  for (const auto* sentence : {"One.", "Two."})
    translator.translate("ss", sentence, [&](auto translation) { answers.push_back(translation); });
  loop.run_until([&] { return answers.size() == 2; });
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"s-One.", "s-Two."}));
  EXPECT_EQ(modes.starts(), (std::multiset<std::string>{"s"}));
}

// Idle waits the test ends by hand: only the last one asked for is still "due".
struct ManualTimer {
  std::vector<std::function<void()>> due;
  // The scheduler ignores the delay it is handed and just keeps the task, so a wait ends only when
  // fire_all runs it; the 1 min delay never elapses during the test.
  PipelineIdle idle() {
    return {1min, [this](std::chrono::milliseconds, std::function<void()> task) { due.push_back(std::move(task)); }};
  }
  void fire_all() {
    // std::exchange empties due before the tasks run. A task that schedules a new wait therefore
    // adds to the fresh list, not to the one being walked.
    for (auto& task : std::exchange(due, {})) task();
  }
};

TEST(ApertiumTranslatorTest, APipelineNoTargetInUseNeedsStopsOnceIdleAndStartsAgainWhenAskedFor) {
  FakeModes modes;
  const auto first = modes.prefixing("a");
  const auto second = modes.prefixing("b");
  Loop loop;
  ManualTimer timer;
  std::vector<std::optional<std::string>> answers;
  // Preparing aa and bb starts stage a once, shared by both, and stage b for the chain: two
  // pipelines in all.
  ApertiumTranslator translator({{"aa", {first}}, {"bb", {first, second}}}, loop.poster(), 5s, 20s, timer.idle());
  translator.prepare("aa");
  translator.prepare("bb");
  translator.translate("bb", "One.", [&](auto translation) { answers.push_back(translation); });
  // Released while its sentence is still under way: nothing it needs stops meanwhile.
  translator.release("bb");
  timer.fire_all();
  loop.run_until([&] { return answers.size() == 1; });
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"b-a-One."}));
  EXPECT_EQ(translator.running_pipelines(), 2u);
  // Once idle, the chain's own stage stops; the first stage still serves the direct pair.
  timer.fire_all();
  EXPECT_EQ(translator.running_pipelines(), 1u);

  // A target used again before the wait ends keeps its pipeline.
  translator.release("aa");
  translator.prepare("aa");
  timer.fire_all();
  EXPECT_EQ(translator.running_pipelines(), 1u);
  translator.release("aa");
  timer.fire_all();
  // With no target prepared any more, this fired wait stops stage a as well, and nothing is left
  // running.
  EXPECT_EQ(translator.running_pipelines(), 0u);

  translator.prepare("bb");
  translator.translate("bb", "Two.", [&](auto translation) { answers.push_back(translation); });
  loop.run_until([&] { return answers.size() == 2; });
  EXPECT_EQ(answers.back(), "b-a-Two.");
  // Preparing bb again starts both of its stages anew, so a and b each appear twice in the log.
  EXPECT_EQ(modes.starts(), (std::multiset<std::string>{"a", "a", "b", "b"}));
}

}  // namespace
}  // namespace ardeno::speech
