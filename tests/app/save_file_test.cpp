// Saving a file the user chose: the type from the answer, the names the dialog suggests, the
// command's arguments and answers, and the atomic write on a real file system.
#include "app/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/atomic_file.h"

namespace ardeno {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// The order matters, because each case's expected choice is a position in this list: 0 is plain
// text, 1 SubRip and 2 WebVTT.
const std::vector<SaveChoice> kChoices = {{"Plain text", "txt"}, {"SubRip", "srt"}, {"WebVTT", "vtt"}};

TEST(SaveTargetTest, TheTypedExtensionWinsElseTheSelectedTypeAddsItsOwn) {
  struct Case {
    const char* name;
    SaveDialogAnswer answer;
    std::string path;
    std::size_t choice;
  };
  // A typed extension that matches a choice, compared without case, picks that choice whatever was
  // selected. For example, "talk.VTT" with 0 selected gives choice 2 and keeps the capitals. Any
  // other name gets the selected choice's extension appended, so "talk.md" with SubRip selected
  // becomes "talk.md.srt". Only the last path component is looked at, a leading dot starts a name
  // rather than an extension, and a missing or out-of-range selection falls back to choice 0.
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
  // Leading dots are dropped, slashes become dashes and control characters vanish. For example,
  // "../../etc/passwd" loses its first "..", then its slashes, giving "-..-etc-passwd". Letters
  // outside ASCII pass unchanged.
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_file_name(in), out) << in;
  // A long name is cut on a character boundary.
  const std::string long_name(150, 'a');
  // 210 ASCII bytes plus a two-byte character come out as exactly 200 bytes, so the limit is
  // counted in bytes.
  const std::string cut = safe_file_name(long_name + std::string(60, 'a') + "é");
  EXPECT_EQ(cut.size(), 200u);
  // 199 bytes plus the two-byte character would end at byte 201, so the character is dropped whole
  // rather than split.
  EXPECT_EQ(safe_file_name(std::string(199, 'a') + "é"), std::string(199, 'a'));
  // 198 bytes plus the character fill exactly 200, so only the trailing "a" is cut.
  EXPECT_EQ(safe_file_name(std::string(198, 'a') + "éa"), std::string(198, 'a') + "é");
}

// The second choice's content "1\n" differs from the first's, so the written data shows which
// choice was saved.
json args_with(const std::string& suggested = "Talk") {
  return {{"title", "Save transcript"},
          {"suggested_name", suggested},
          {"choices", json::array({{{"label", "Plain text"}, {"extension", "txt"}, {"content", "plain"}},
                                   {{"label", "SubRip"}, {"extension", "srt"}, {"content", "1\n"}}})}};
}

// The invocation gets a channel lookup that returns a default-constructed ChannelPtr for every id.
Invocation call(json args) {
  return Invocation("shell_save_file", std::move(args), [](std::uint32_t) { return ChannelPtr(); });
}

// One save run to its end with a scripted user: each dialog gets the next answer (nullopt cancels),
// and the write is carried out at once.
struct ScriptedSave {
  // The write callback runs the given WriteFile directly, so a test decides what each write
  // returns.
  ScriptedSave(std::vector<std::optional<SaveDialogAnswer>> answers, WriteFile write)
      : answers(std::move(answers)), write(std::move(write)) {}

  // Handed out in order, one per dialog request; a nullopt entry cancels that dialog.
  std::vector<std::optional<SaveDialogAnswer>> answers;
  WriteFile write;
  // Each request the command made, so tests can check its title, folder, suggested name and
  // choices.
  std::vector<SaveDialogRequest> asked;
  // Each write's path and Replace mode, recorded before the write runs, so writes that fail are
  // listed too.
  std::vector<std::pair<std::string, Replace>> writes;

  // The dialog and write callbacks answer before they return, so the final callback has set answer
  // by the time run() returns. An empty result means the command never answered.
  std::optional<Result<json>> run(json args) {
    std::optional<Result<json>> answer;
    save_file_command(
        call(std::move(args)),
        [this](const SaveDialogRequest& request, SaveAnswered answered) {
          asked.push_back(request);
          // A request beyond the script gets an error instead of reading past the vector, so an
          // unexpected extra dialog shows up as a failure.
          if (asked.size() > answers.size()) return answered(make_error("asked once too often"));
          answered(answers[asked.size() - 1]);
        },
        [this](std::string path, std::string content, Replace replace, std::function<void(Result<bool>)> written) {
          writes.emplace_back(path, replace);
          written(write(path, content, replace));
        },
        [&answer](Result<json> result) { answer = std::move(result); });
    return answer;
  }
};

TEST(SaveFileCommandTest, AsksWritesTheChosenTypeAndAnswersWithThePath) {
  std::string written_content;
  ScriptedSave save{{SaveDialogAnswer{"/tmp/x/talk", 1}},
                    [&](const std::string&, const std::string& content, Replace) -> Result<bool> {
                      written_content = content;
                      return true;
                    }};
  // "../Talk" loses its leading dots and its slash becomes a dash, so the dialog suggests
  // "-Talk.txt" with the first choice's extension. The answer "/tmp/x/talk" with choice 1 then
  // gets ".srt" appended, and the SubRip content is written.
  auto result = save.run(args_with("../Talk"));
  ASSERT_TRUE(result && result->ok()) << (result ? result->error().text : "no answer");
  EXPECT_EQ(result->value(), (json{{"path", "/tmp/x/talk.srt"}, {"extension", "srt"}}));
  EXPECT_EQ(written_content, "1\n");
  ASSERT_EQ(save.asked.size(), 1u);
  EXPECT_EQ(save.asked[0].title, "Save transcript");
  EXPECT_EQ(save.asked[0].suggested_name, "-Talk.txt");
  // The first dialog opens with an empty folder, leaving the choice of folder to the dialog.
  EXPECT_EQ(save.asked[0].folder, "");
  ASSERT_EQ(save.asked[0].choices.size(), 2u);
  EXPECT_EQ(save.asked[0].choices[1].extension, "srt");
}

TEST(SaveFileCommandTest, CancelWritesNothingAndFailuresPassTheirReason) {
  const WriteFile full_disk = [](const std::string&, const std::string&, Replace) -> Result<bool> {
    return make_error("could not save /x: write: No space left on device", ENOSPC);
  };
  // A cancelled dialog answers ok with a JSON null and never reaches the write callback.
  ScriptedSave cancelled{{std::nullopt}, full_disk};
  auto answer = cancelled.run(args_with());
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_TRUE(answer->value().is_null());
  EXPECT_TRUE(cancelled.writes.empty());

  // "/x.txt" already ends in a known extension, so it is written as typed, and the write's error
  // text becomes the command's error unchanged.
  ScriptedSave failed{{SaveDialogAnswer{"/x.txt", std::nullopt}}, full_disk};
  auto failure = failed.run(args_with());
  ASSERT_TRUE(failure && !failure->ok());
  EXPECT_EQ(failure->error().text, "could not save /x: write: No space left on device");
}

// Only a name the dialog showed the user (and asked about replacing) may replace a file: a name
// the host completed with an extension is written only where nothing is.
TEST(SaveFileCommandTest, ReplacesOnlyWhatTheDialogConfirmedAndAsksAgainAboutACompletedNameThatIsTaken) {
  struct Case {
    const char* name;
    std::vector<std::optional<SaveDialogAnswer>> answers;
    bool taken;  // a file of the completed name exists
    // Each expected write in order, with whether it may replace an existing file.
    std::vector<std::pair<std::string, Replace>> writes;
    std::vector<std::pair<std::string, std::string>> asked;  // folder, suggested name
    json answer;
  };
  // Third case traced: "/d/meeting" is completed to "/d/meeting.txt" and written with
  // Replace::never. The taken name makes that write fail with EEXIST, so the dialog opens again in
  // folder "/d" suggesting "meeting.txt". The user's answer naming that file exactly is then
  // written with Replace::allowed. In the fourth case the second dialog is cancelled, so the
  // answer is null and only one write is recorded.
  const Case cases[] = {
      {"typed with the extension: the dialog confirmed it",
       {SaveDialogAnswer{"/d/meeting.txt", 0}},
       true,
       {{"/d/meeting.txt", Replace::allowed}},
       {{"", "Talk.txt"}},
       {{"path", "/d/meeting.txt"}, {"extension", "txt"}}},
      {"completed name is free",
       {SaveDialogAnswer{"/d/meeting", 0}},
       false,
       {{"/d/meeting.txt", Replace::never}},
       {{"", "Talk.txt"}},
       {{"path", "/d/meeting.txt"}, {"extension", "txt"}}},
      {"completed name is taken: asked again, and the user confirms it",
       {SaveDialogAnswer{"/d/meeting", 0}, SaveDialogAnswer{"/d/meeting.txt", 0}},
       true,
       {{"/d/meeting.txt", Replace::never}, {"/d/meeting.txt", Replace::allowed}},
       {{"", "Talk.txt"}, {"/d", "meeting.txt"}},
       {{"path", "/d/meeting.txt"}, {"extension", "txt"}}},
      {"completed name is taken: asked again, and the user cancels",
       {SaveDialogAnswer{"/d/meeting", 1}, std::nullopt},
       true,
       {{"/d/meeting.srt", Replace::never}},
       {{"", "Talk.txt"}, {"/d", "meeting.srt"}},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake refuses with EEXIST only a Replace::never write to a taken name, as
    // write_file_atomically does in the file-system tests below.
    ScriptedSave save{c.answers, [&](const std::string&, const std::string&, Replace replace) -> Result<bool> {
                        if (c.taken && replace == Replace::never) return make_error("exists", EEXIST);
                        return true;
                      }};
    auto answer = save.run(args_with());
    ASSERT_TRUE(answer && answer->ok()) << (answer ? answer->error().text : "no answer");
    EXPECT_EQ(answer->value(), c.answer);
    EXPECT_EQ(save.writes, c.writes);
    std::vector<std::pair<std::string, std::string>> asked;
    for (const auto& request : save.asked) asked.emplace_back(request.folder, request.suggested_name);
    EXPECT_EQ(asked, c.asked);
  }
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
  // Each argument set is invalid, so the command must answer with an error without asking; the
  // scripted cancel only ends a run that wrongly opened the dialog.
  for (const auto& [name, args] : cases) {
    ScriptedSave save{{std::nullopt},
                      [](const std::string&, const std::string&, Replace) -> Result<bool> { return true; }};
    auto result = save.run(args);
    ASSERT_TRUE(result.has_value()) << name;
    EXPECT_FALSE(result->ok()) << name;
    EXPECT_TRUE(save.asked.empty()) << name;
  }
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own folder, named after the process id and the test name, and it is
    // emptied before and after the test. Files left by another run or test therefore cannot affect
    // names().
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
    // Sorted so comparisons do not depend on the order the directory lists entries in.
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
  // The umask can only be read by setting it, so it is set to 0 and restored at once. A new file
  // should get 0666 minus the umask, for example 0644 under 022.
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
  // A single entry shows the temporary file used for the replace is gone.
  EXPECT_EQ(names(), std::vector<std::string>{"notes.txt"});
}

TEST_F(AtomicFileTest, AFailureLeavesTheTargetAndNoTemporaryFile) {
  // A folder where the file should go: the rename fails after the data was written.
  const auto taken = folder_ / "talk.vtt";
  // A folder with something in it cannot be replaced by rename, so the failure comes only after
  // the data was written.
  fs::create_directories(taken / "inside");
  auto result = write_file_atomically(taken.string(), "WEBVTT\n");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().text.find("could not save " + taken.string() + ": rename: "), std::string::npos)
      << result.error().text;
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  // Listing only talk.vtt shows the temporary file was removed after the failed rename.
  EXPECT_EQ(names(), std::vector<std::string>{"talk.vtt"});

  // With the parent folder missing, the write fails at the create step and names that step in its
  // text.
  auto missing = write_file_atomically((folder_ / "no-such-folder" / "a.txt").string(), "x");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text.find(": create: No such file or directory"), std::string::npos)
      << missing.error().text;
}

TEST_F(AtomicFileTest, WithoutLeaveToReplaceAnExistingFileIsLeftAloneAndANewOneIsWritten) {
  const auto taken = folder_ / "meeting.txt";
  { std::ofstream(taken) << "yesterday's meeting"; }
  // Replace::never on an existing file gives error code EEXIST and leaves its content untouched; a
  // free name is written normally.
  auto refused = write_file_atomically(taken.string(), "today", Replace::never);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EEXIST);
  EXPECT_EQ(read(taken), "yesterday's meeting");

  const auto free = folder_ / "meeting.srt";
  ASSERT_TRUE(write_file_atomically(free.string(), "1\n", Replace::never));
  EXPECT_EQ(read(free), "1\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"meeting.srt", "meeting.txt"}));
}

// The user types "meeting" with the text type chosen, where meeting.txt already is: the dialog had
// no reason to ask, so the file stays as it was until the user confirms that very name.
TEST_F(AtomicFileTest, SavingUnderANameTheHostCompletedNeverReplacesAFileUnasked) {
  const auto existing = folder_ / "meeting.txt";
  { std::ofstream(existing) << "yesterday's meeting"; }
  // The real atomic write runs here. The first answer leaves the name without its extension, and
  // the second answer, nullopt, cancels the follow-up dialog.
  ScriptedSave save{{SaveDialogAnswer{(folder_ / "meeting").string(), 0}, std::nullopt},
                    [](const std::string& path, const std::string& content, Replace replace) {
                      return write_file_atomically(path, content, replace);
                    }};
  auto answer = save.run(args_with());
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_TRUE(answer->value().is_null());  // the user cancelled when asked about meeting.txt
  EXPECT_EQ(read(existing), "yesterday's meeting");
  ASSERT_EQ(save.asked.size(), 2u);
  // The follow-up dialog suggests the completed name that was taken, so the user sees exactly
  // which file would be replaced.
  EXPECT_EQ(save.asked[1].suggested_name, "meeting.txt");
  EXPECT_EQ(names(), std::vector<std::string>{"meeting.txt"});
}

}  // namespace
}  // namespace ardeno
