// Saving a file the user chose: the type from the answer, the names the dialog suggests, the
// command's arguments and answers, and the atomic write on a real file system.
#include "app/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/atomic_file.h"

namespace ardeno {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

const std::vector<SaveChoice> kChoices = {{"Plain text", "txt"}, {"SubRip", "srt"}, {"WebVTT", "vtt"}};

TEST(SaveTargetTest, TheTypedExtensionWinsElseTheSelectedTypeAddsItsOwn) {
  struct Case {
    const char* name;
    SaveDialogAnswer answer;
    std::string path;
    std::size_t choice;
  };
  const Case cases[] = {
      {"typed srt, text selected", {"/home/a/talk.srt", 0}, "/home/a/talk.srt", 1},
      {"typed in capitals", {"/home/a/talk.VTT", 0}, "/home/a/talk.VTT", 2},
      {"no extension, vtt selected", {"/home/a/talk", 2}, "/home/a/talk.vtt", 2},
      {"unknown extension keeps it", {"/home/a/talk.md", 1}, "/home/a/talk.md.srt", 1},
      {"dot in a folder name only", {"/home/a.srt/talk", std::nullopt}, "/home/a.srt/talk.txt", 0},
      {"a dot file is a name", {"/home/a/.srt", 2}, "/home/a/.srt.vtt", 2},
      {"selection out of range", {"/home/a/talk", 9}, "/home/a/talk.txt", 0},
  };
  for (const auto& c : cases) {
    const auto target = resolve_save_target(c.answer, kChoices);
    EXPECT_EQ(target.path, c.path) << c.name;
    EXPECT_EQ(target.choice, c.choice) << c.name;
  }
}

TEST(SaveTargetTest, SuggestedNamesHaveNoFolderOrHiddenPrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"Transcript 2026-12-15 10-00", "Transcript 2026-12-15 10-00"},
      {"../../etc/passwd", "-..-etc-passwd"},
      {"/abs/name", "-abs-name"},
      {"...hidden", "hidden"},
      {"tab\there\nnewline", "tabherenewline"},
      {"Запись 15.12", "Запись 15.12"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
  // A long name is cut on a character boundary.
  const std::string long_name(150, 'a');
  const std::string cut = safe_file_name(long_name + std::string(60, 'a') + "é");
  EXPECT_EQ(cut.size(), 200u);
  EXPECT_EQ(safe_file_name(std::string(199, 'a') + "é"), std::string(199, 'a'));
  EXPECT_EQ(safe_file_name(std::string(198, 'a') + "éa"), std::string(198, 'a') + "é");
}

json args_with(const std::string& suggested = "Talk") {
  return {{"title", "Save transcript"},
          {"suggested_name", suggested},
          {"choices", json::array({{{"label", "Plain text"}, {"extension", "txt"}, {"content", "plain"}},
                                   {{"label", "SubRip"}, {"extension", "srt"}, {"content", "1\n"}}})}};
}

Invocation call(json args) {
  return Invocation("shell_save_file", std::move(args), [](std::uint32_t) { return ChannelPtr(); });
}

TEST(SaveFileCommandTest, AsksWritesTheChosenTypeAndAnswersWithThePath) {
  SaveDialogRequest asked;
  std::string written_path, written_content;
  auto result = save_file_command(
      call(args_with("../Talk")),
      [&](const SaveDialogRequest& request) -> Result<std::optional<SaveDialogAnswer>> {
        asked = request;
        return std::optional<SaveDialogAnswer>(SaveDialogAnswer{"/tmp/x/talk", 1});
      },
      [&](const std::string& path, const std::string& content) -> Result<bool> {
        written_path = path;
        written_content = content;
        return true;
      });
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(result.value(), (json{{"path", "/tmp/x/talk.srt"}, {"extension", "srt"}}));
  EXPECT_EQ(written_path, "/tmp/x/talk.srt");
  EXPECT_EQ(written_content, "1\n");
  EXPECT_EQ(asked.title, "Save transcript");
  EXPECT_EQ(asked.suggested_name, "-Talk.txt");
  ASSERT_EQ(asked.choices.size(), 2u);
  EXPECT_EQ(asked.choices[1].extension, "srt");
}

TEST(SaveFileCommandTest, CancelWritesNothingAndFailuresPassTheirReason) {
  bool wrote = false;
  const auto write = [&](const std::string&, const std::string&) -> Result<bool> {
    wrote = true;
    return make_error("could not save /x: write: No space left on device");
  };
  auto cancelled = save_file_command(
      call(args_with()),
      [](const SaveDialogRequest&) -> Result<std::optional<SaveDialogAnswer>> {
        return std::optional<SaveDialogAnswer>();
      },
      write);
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled.value().is_null());
  EXPECT_FALSE(wrote);

  auto failed = save_file_command(
      call(args_with()),
      [](const SaveDialogRequest&) -> Result<std::optional<SaveDialogAnswer>> {
        return std::optional<SaveDialogAnswer>(SaveDialogAnswer{"/x.txt", std::nullopt});
      },
      write);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "could not save /x: write: No space left on device");
}

TEST(SaveFileCommandTest, BadArgumentsStopBeforeTheDialog) {
  const std::pair<const char*, json> cases[] = {
      {"no title", json{{"suggested_name", "a"}, {"choices", args_with()["choices"]}}},
      {"no choices", json{{"title", "t"}, {"suggested_name", "a"}, {"choices", json::array()}}},
      {"choice without content", json{{"title", "t"},
                                      {"suggested_name", "a"},
                                      {"choices", json::array({{{"label", "x"}, {"extension", "txt"}}})}}},
      {"extension with a slash",
       json{{"title", "t"},
            {"suggested_name", "a"},
            {"choices", json::array({{{"label", "x"}, {"extension", "../sh"}, {"content", ""}}})}}},
  };
  for (const auto& [name, args] : cases) {
    bool asked = false;
    auto result = save_file_command(
        call(args),
        [&](const SaveDialogRequest&) -> Result<std::optional<SaveDialogAnswer>> {
          asked = true;
          return std::optional<SaveDialogAnswer>();
        },
        [](const std::string&, const std::string&) -> Result<bool> { return true; });
    EXPECT_FALSE(result) << name;
    EXPECT_FALSE(asked) << name;
  }
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("ardeno-save-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path folder_;
};

TEST_F(AtomicFileTest, WritesANewFileWithUsualPermissionsAndLeavesNothingElse) {
  const auto path = folder_ / "talk.srt";
  const std::string content = "1\n00:00:01,000 --> 00:00:02,000\nשלום — 你好\n";
  ASSERT_TRUE(write_file_atomically(path.string(), content));
  EXPECT_EQ(read(path), content);
  EXPECT_EQ(names(), std::vector<std::string>{"talk.srt"});
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(AtomicFileTest, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
  const auto path = folder_ / "notes.txt";
  { std::ofstream(path) << "old and longer content"; }
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(path.string(), "new"));
  EXPECT_EQ(read(path), "new");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(AtomicFileTest, AFailureLeavesTheTargetAndNoTemporaryFile) {
  // A folder where the file should go: the rename fails after the data was written.
  const auto taken = folder_ / "talk.vtt";
  fs::create_directories(taken / "inside");
  auto result = write_file_atomically(taken.string(), "WEBVTT\n");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text.find("could not save " + taken.string() + ": rename: "), std::string::npos)
      << result.error().text;
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  EXPECT_EQ(names(), std::vector<std::string>{"talk.vtt"});

  auto missing = write_file_atomically((folder_ / "no-such-folder" / "a.txt").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find(": create: No such file or directory"), std::string::npos)
      << missing.error().text;
}

}  // namespace
}  // namespace ardeno
