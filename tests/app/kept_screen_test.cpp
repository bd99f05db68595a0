// The kept first screen: the command that keeps it, the file, and the page served with it.
#include "app/kept_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/atomic_file.h"

namespace ardeno {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// A minimal page with a lang attribute on <html> and the empty root <div id="app"> that
// with_kept_screen fills.
constexpr const char* kIndex =
    "<!doctype html>\n<html lang=\"en\">\n  <head><title>Ardeno</title></head>\n  <body>\n    <div id=\"app\"></div>\n"
    "  </body>\n</html>\n";

// The kept attributes replace the <html> attributes in the order given (lang "en" becomes "de",
// with no duplicate). The root gains data-kept-for carrying the key, and the markup is placed
// inside the root.
TEST(KeptScreenTest, ServedPageCarriesTheScreenItsKeyAndTheDocumentAttributes) {
  const KeptScreen kept{"k3y", {{"lang", "de"}, {"data-windows-faces", "absent"}}, "<div class=\"app\">Hallo</div>"};
  EXPECT_EQ(
      with_kept_screen(kIndex, kept),
      "<!doctype html>\n<html lang=\"de\" data-windows-faces=\"absent\">\n  <head><title>Ardeno</title></head>\n"
      "  <body>\n    <div id=\"app\" data-kept-for=\"k3y\"><div class=\"app\">Hallo</div></div>\n  </body>\n</html>\n");
  // Values cannot close the tag or the attribute.
  const KeptScreen quoting{"k", {{"class", "a\" onload=\"x<>&"}}, "<p>x</p>"};
  // A quote, <, > and & in a value are written as entities, so the value cannot end the attribute
  // or the tag.
  EXPECT_NE(with_kept_screen(kIndex, quoting).find("<html class=\"a&quot; onload=&quot;x&lt;&gt;&amp;\">"),
            std::string::npos);
  // A page without the root (another window's) is served as it is.
  const std::string overlay = "<html lang=\"en\"><body class=\"overlay\"><div id=\"overlay\"></div></body></html>";
  // The page has no id="app" root, so not even its lang attribute is rewritten.
  EXPECT_EQ(with_kept_screen(overlay, kept), overlay);
}

class KeptScreenFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A per-test folder built from the pid and the test name. SetUp removes it first, so anything
    // left over from an earlier run cannot satisfy a read.
    folder_ = fs::temp_directory_path() / ("ardeno-kept-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    // Registers the command with a writer that goes through write_file_atomically, so the tests
    // exercise the real write path.
    register_kept_screen_command(table_, file(),
                                 [](const std::string& path, const std::string& content, Replace replace) {
                                   return write_file_atomically(path, content, replace);
                                 });
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The "cache" folder does not exist after SetUp. A successful first keep therefore shows that
  // missing folders are created along the way.
  fs::path file() const { return folder_ / "cache" / "first-screen"; }

  Result<json> keep(json args) {
    // Runs the registered command through the table, as a page call would, with no channel
    // resolver.
    return table_.find("first_screen_keep")->run(Invocation("first_screen_keep", std::move(args), nullptr));
  }

  // Defaults that form a valid request. Each case changes one part to test one rule.
  static json args(std::string key = "abc123", json attributes = {{"lang", "en"}}, std::string markup = "<p>hi</p>") {
    return {{"key", std::move(key)}, {"attributes", std::move(attributes)}, {"markup", std::move(markup)}};
  }

  fs::path folder_;
  CommandTable table_;
};

TEST_F(KeptScreenFileTest, KeptScreenComesBackAsItWasGiven) {
  // The round trip keeps the non-ASCII markup byte for byte and the attributes in their given
  // order.
  ASSERT_TRUE(keep(args("k1", {{"lang", "ja"}, {"data-windows-faces", "absent"}}, "<p>\u65e5\u672c</p>")));
  const auto kept = read_kept_screen(file());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->key, "k1");
  EXPECT_EQ(kept->attributes,
            (std::vector<std::pair<std::string, std::string>>{{"lang", "ja"}, {"data-windows-faces", "absent"}}));
  EXPECT_EQ(kept->markup, "<p>\u65e5\u672c</p>");
  // A later start's screen replaces it.
  ASSERT_TRUE(keep(args("k2")));
  EXPECT_EQ(read_kept_screen(file())->key, "k2");
}

// The refusal rules shown here. The key must be non-empty, at most 64 characters, and lower-case
// letters and digits. Attribute names may not be event handlers, style or a bare "data-". Each
// value must be text of at most 256 characters. The attributes must be present. The markup must be
// non-empty and within kKeptScreenLimit.
TEST_F(KeptScreenFileTest, RefusesWhatCouldNotBeServedSafelyAndKeepsTheEarlierScreen) {
  ASSERT_TRUE(keep(args("earlier")));
  const struct {
    const char* what;
    json args;
  } cases[] = {
      {"an empty key", args("")},
      {"a key that is not letters and digits", args("a\"b")},
      {"an upper-case key", args("ABC")},
      {"a key too long", args(std::string(65, 'a'))},
      {"an event handler", args("k", {{"onload", "x()"}})},
      {"a style", args("k", {{"style", "color:red"}})},
      {"a bare data- name", args("k", {{"data-", "x"}})},
      {"a value that is not text", args("k", {{"lang", 3}})},
      {"a long value", args("k", {{"lang", std::string(257, 'a')}})},
      {"no attributes", json{{"key", "k"}, {"markup", "<p>x</p>"}}},
      {"empty markup", args("k", {{"lang", "en"}}, "")},
      {"markup too large", args("k", {{"lang", "en"}}, std::string(kKeptScreenLimit + 1, 'x'))},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(keep(c.args)) << c.what;
    // A refused keep leaves the file that was already there untouched.
    EXPECT_EQ(read_kept_screen(file())->key, "earlier") << c.what;
  }
}

// The reader applies the same checks as the command. An empty file, text that is not JSON, a
// missing attributes object, a bad key or an event handler attribute all read as nothing kept.
TEST_F(KeptScreenFileTest, MissingOrDamagedFileKeepsNothing) {
  EXPECT_FALSE(read_kept_screen(file()));
  fs::create_directories(file().parent_path());
  for (const std::string text : {"", "not json", "{\"key\":\"k\",\"markup\":\"<p>x</p>\"}",
                                 "{\"key\":\"K!\",\"attributes\":{},\"markup\":\"<p>x</p>\"}",
                                 "{\"key\":\"k\",\"attributes\":{\"onclick\":\"x\"},\"markup\":\"<p>x</p>\"}"}) {
    // The file is truncated each time, so every case is read on its own.
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
    EXPECT_FALSE(read_kept_screen(file())) << text;
  }
  // An empty attributes object is valid: only the attributes key has to be present.
  std::ofstream(file(), std::ios::binary | std::ios::trunc) << R"({"key":"k","attributes":{},"markup":"<p>x</p>"})";
  EXPECT_TRUE(read_kept_screen(file()));
}

}  // namespace
}  // namespace ardeno
