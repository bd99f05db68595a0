// A running Apertium pipeline, under the locales users really have, and pipelines that hang.
#include "speech/apertium_pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "speech/apertium_translator.h"

namespace ardeno::speech {
namespace {

constexpr const char* kEnglishSpanish = "/usr/share/apertium/modes/eng-spa.mode";

// Sets an environment variable for one scope, restoring what was there.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ApertiumPipelineTest, TranslatesUnderALocaleTheSystemLacks) {
  struct Case {
    const char* lang;
    const char* lc_all;
  };
  for (const auto& c : {Case{"C.UTF-8", ""}, Case{"xx_XX.UTF-8", ""}, Case{"C.UTF-8", "xx_XX.ISO-8859-1"}}) {
    ScopedVariable lang("LANG", c.lang);
    ScopedVariable lc_all("LC_ALL", c.lc_all);
    auto pipeline = ApertiumPipeline::start(kEnglishSpanish);
    ASSERT_TRUE(pipeline) << pipeline.error().text;
    // Two sentences through one pipeline: the second proves it is still alive after the first.
    for (const auto& [english, spanish] :
         {std::pair{"The coffee is good.", "café"}, std::pair{"I read a book.", "libro"}}) {
      const auto translated = pipeline.value().translate(english, kTranslationLimit);
      ASSERT_TRUE(translated) << c.lang << " " << c.lc_all << ": " << translated.error().text;
      EXPECT_NE(translated.value().find(spanish), std::string::npos)
          << c.lang << " " << c.lc_all << ": " << translated.value();
    }
  }
}

// A translation pair whose pipeline is a script that takes the sentence and never answers; it
// writes its process id where the test can see it.
class HungPair {
 public:
  enum class OnTerm { ends, ignored };

  explicit HungPair(OnTerm on_term) {
    std::filesystem::create_directories(dir_);
    std::ofstream(script_) << "#!/bin/sh\necho $$ > '" << pid_file_.string() << "'\n"
                           << (on_term == OnTerm::ignored ? "trap '' TERM\n" : "") << "while :; do sleep 0.05; done\n";
    chmod(script_.c_str(), 0755);
    std::ofstream(mode_) << script_.string() << "\n";
  }
  ~HungPair() { std::filesystem::remove_all(dir_); }

  std::string mode() const { return mode_.string(); }
  // Whether the script's process still runs a moment later (a zombie has ended; a kill takes
  // effect when the process is next scheduled).
  bool running_after_a_moment() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return running();
  }
  bool running() const {
    pid_t pid = 0;
    std::ifstream(pid_file_) >> pid;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string skip, state;
    return pid > 0 && stat >> skip >> skip >> state && state != "Z";
  }

 private:
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() /
                               ("ardeno-hung-" + std::to_string(::getpid()) + "-" + std::to_string(next_++));
  std::filesystem::path script_ = dir_ / "pipeline";
  std::filesystem::path mode_ = dir_ / "eng-xxx.mode";
  std::filesystem::path pid_file_ = dir_ / "pid";
  static inline int next_ = 0;
};

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

TEST(ApertiumPipelineTest, AHungPipelineEndsTheSentenceWithAnErrorInTimeAndIsKilledWhenItIgnoresTheEnd) {
  for (const auto on_term : {HungPair::OnTerm::ends, HungPair::OnTerm::ignored}) {
    HungPair pair(on_term);
    auto pipeline = ApertiumPipeline::start(pair.mode());
    ASSERT_TRUE(pipeline) << pipeline.error().text;
    const auto asked = Clock::now();
    const auto translated = pipeline.value().translate("Hello there.", 300ms);
    EXPECT_LT(Clock::now() - asked, 3s);
    ASSERT_FALSE(translated);
    EXPECT_EQ(translated.error().code, ETIMEDOUT);
    ASSERT_TRUE(pair.running());
    const auto ending = Clock::now();
    { auto gone = std::move(pipeline); }
    EXPECT_LT(Clock::now() - ending, 3s);
    EXPECT_FALSE(pair.running_after_a_moment());
  }
}

TEST(ApertiumTranslatorTest, AHungPipelineCostsItsSentenceAndNotTheOnesAfter) {
  HungPair pair(HungPair::OnTerm::ignored);
  std::mutex mutex;
  std::vector<std::function<void()>> posted;
  ApertiumTranslator translator(
      {{"xx", {pair.mode()}}},
      [&](std::function<void()> task) {
        std::lock_guard lock(mutex);
        posted.push_back(std::move(task));
      },
      300ms, 300ms);
  std::vector<std::optional<std::string>> answers;
  const auto asked = Clock::now();
  for (const auto* sentence : {"One.", "Two.", "Three."})
    translator.translate("xx", sentence,
                         [&](std::optional<std::string> translation) { answers.push_back(translation); });
  while (answers.size() < 3 && Clock::now() - asked < 20s) {
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(mutex);
    for (auto& task : posted) task();
    posted.clear();
  }
  // Each hung sentence waits out its own limit (and its pipeline's end), never the others'.
  EXPECT_LT(Clock::now() - asked, 10s);
  EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(pair.running_after_a_moment());
}

}  // namespace
}  // namespace ardeno::speech
