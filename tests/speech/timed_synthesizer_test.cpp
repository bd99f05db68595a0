// Time limits on speech synthesis, with a synthesizer that answers only when the test says.
#include "speech/timed_synthesizer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>

namespace ardeno::speech {
namespace {

using namespace std::chrono_literals;

// Keeps every completion callback without calling it, so the test alone decides whether and when
// the wrapped request answers; it claims to speak every language.
class HeldSynthesizer final : public Synthesizer {
 public:
  std::vector<Done> held;
  bool speaks(const std::string&) const override { return true; }
  void synthesize(SynthesisRequest, Done done) override { held.push_back(std::move(done)); }
};

// Polls the default GLib main context without blocking, sleeping 2 ms between passes, so anything
// TimedSynthesizer placed on that context is dispatched while the test waits.
void run_loop_for(std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE), g_usleep(2000);
}

struct Answers {
  std::vector<std::string> seen;  // "audio" or the error's text, in order
  Synthesizer::Done record() {
    // A successful result is recorded as "audio", a failed one as its error text.
    return [this](Result<std::vector<float>> samples) { seen.push_back(samples ? "audio" : samples.error().text); };
  }
};

TEST(TimedSynthesizerTest, AHungRequestEndsWithAnErrorAndItsLateAnswerIsDropped) {
  HeldSynthesizer inner;
  TimedSynthesizer timed(inner, 100ms);
  Answers answers;
  timed.synthesize({}, answers.record());
  // With a 100 ms limit, nothing may be reported after 50 ms, but by 200 ms the time-out error
  // must be there.
  run_loop_for(50ms);
  EXPECT_TRUE(answers.seen.empty());
  run_loop_for(150ms);
  ASSERT_EQ(answers.seen, std::vector<std::string>{"speech synthesis did not finish in time"});
  // The wrapped call answering after the time-out must not produce a second answer.
  inner.held.at(0)(std::vector<float>{0.5f});
  EXPECT_EQ(answers.seen.size(), 1u);
}

TEST(TimedSynthesizerTest, WhileTheSynthesizerHangsNothingQueuesBehindItAndItServesAgainOnceItAnswers) {
  HeldSynthesizer inner;
  TimedSynthesizer timed(inner, 100ms);
  Answers answers;
  timed.synthesize({}, answers.record());
  run_loop_for(200ms);
  // After the time-out, a new request is not passed to the stuck synthesizer: held stays at one
  // and the caller is answered at once.
  timed.synthesize({}, answers.record());
  EXPECT_EQ(inner.held.size(), 1u);
  EXPECT_EQ(answers.seen.back(), "speech synthesis stopped answering");

  inner.held.at(0)(std::vector<float>{});  // the hung call returns at last
  timed.synthesize({}, answers.record());
  ASSERT_EQ(inner.held.size(), 2u);
  inner.held.at(1)(std::vector<float>{0.1f});
  EXPECT_EQ(answers.seen.back(), "audio");
  run_loop_for(200ms);  // no time-out fires for an answered request
  // Three answers: the time-out, the refusal while hung, and the audio; a time-out for the
  // answered request would make it four.
  EXPECT_EQ(answers.seen.size(), 3u);
}

}  // namespace
}  // namespace ardeno::speech
