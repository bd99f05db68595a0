// A running Apertium pipeline, under the locales users really have.
#include "speech/apertium_pipeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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
      const auto translated = pipeline.value().translate(english);
      ASSERT_TRUE(translated) << c.lang << " " << c.lc_all << ": " << translated.error().text;
      EXPECT_NE(translated.value().find(spanish), std::string::npos)
          << c.lang << " " << c.lc_all << ": " << translated.value();
    }
  }
}

}  // namespace
}  // namespace ardeno::speech
