// The updater against a made-up host: offers, failures, download events, verification.
#include "update/updater.h"

#include <gtest/gtest.h>

#include "minisign_fixture.h"
#include "update/signed_release.h"

namespace ardeno::update {
namespace {

using json = nlohmann::ordered_json;
using testing::base64;
using testing::MinisignKeyPair;

// Every JSON message is kept in send order. Byte sends are accepted and dropped. Both return true,
// so the updater never meets a failed send.
struct RecordingChannel : ChannelSender {
  std::vector<json> messages;
  bool send_json(const json& message) override {
    messages.push_back(message);
    return true;
  }
  bool send_bytes(std::span<const std::uint8_t>) override { return true; }
};

// A made-up update host: the manifest answer, and a download served in the given chunks.
struct FakeHost {
  long check_status = 200;
  std::string manifest;
  std::optional<std::string> check_failure;
  long download_status = 200;
  std::vector<std::string> chunks;
  bool announce_length = true;
  std::vector<HttpRequest> requests;

  UpdateTransport transport() {
    return UpdateTransport{
        .fetch = [this](const HttpRequest& request) -> Result<HttpResponse> {
          requests.push_back(request);
          if (check_failure) return make_error(*check_failure);
          return HttpResponse{check_status, {}, manifest};
        },
        .stream = [this](const HttpRequest& request, const StreamCallbacks& callbacks) -> Result<long> {
          requests.push_back(request);
          std::uint64_t total = 0;
          for (const auto& chunk : chunks) total += chunk.size();
          if (!callbacks.on_start(download_status, announce_length ? std::optional(total) : std::nullopt))
            return download_status;
          for (const auto& chunk : chunks)
            if (!callbacks.on_chunk(chunk)) break;
          return download_status;
        },
    };
  }
};

// The file is 1000 bytes, byte i being i mod 251. Split at 333 and 666, it gives chunks of 333,
// 333 and 334 bytes.
std::string file_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

// This is the trusted comment as a release is signed. check_signed_for reads the version and
// platform fields from it, and the file field is carried along.
const std::string kSignedFor060 = "version:0.6.0 platform:linux-x86_64 file:Ardeno_0.6.0_x64-portable.tar.gz";

// The manifest is built in the platform-keyed shape with only a "linux-x86_64" entry. The
// signature field carries the whole signature file text in base64. The default url uses a loopback
// host, so plain http passes the download address check.
std::string manifest_for(const std::string& version, const std::string& signature_text,
                         const std::string& url = "http://127.0.0.1:9/linux/files/ardeno") {
  return json{{"version", version},
              {"notes", "Notes."},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", base64(signature_text)}}}}}}
      .dump();
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // maker_ creates its key pair as a member, before SetUp runs. A failed minisign run stops the
    // test here, before any updater exists.
    ASSERT_TRUE(maker_.ok());
    folder_ =
        std::filesystem::temp_directory_path() / ("ardeno-updater-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // An empty key_setting means maker_'s public key. Each call builds a fresh Updater over the same
  // host_ and installer. requests therefore keep growing across updaters in one test, while a
  // check's offer belongs to one updater only.
  std::unique_ptr<Updater> updater(std::string key_setting = "") {
    return std::make_unique<Updater>(UpdaterConfig{.endpoint_template = endpoint_template("http://127.0.0.1:8790"),
                                                   .public_key = key_setting.empty() ? maker_.setting() : key_setting,
                                                   .values = {"0.5.0", "x86_64", "linux", "unknown"},
                                                   .limits = {}},
                                     host_.transport(), installer());
  }

  // Records what it is asked to prepare and install; the staging file goes in the test's folder.
  UpdateInstaller installer() {
    // create_staging_file fails with refuse_ when it is set. Otherwise it makes a new empty file,
    // numbered by staged_, so names never repeat. prepare records the file's content with the
    // version it is prepared for. install records the version.
    return UpdateInstaller{
        .create_staging_file = [this]() -> Result<std::filesystem::path> {
          if (refuse_) return make_error(*refuse_);
          const auto file = folder_ / ("download-" + std::to_string(++staged_));
          testing::write_file(file, "");
          return file;
        },
        .prepare = [this](const std::filesystem::path& file, const std::string& version) -> Result<bool> {
          prepared_.emplace_back(testing::read_file(file), version);
          return true;
        },
        .install = [this](const std::string& version) -> Result<bool> {
          installed_.push_back(version);
          return true;
        },
    };
  }

  // The staging files are the only things made in folder_. A non-empty folder therefore means the
  // updater did not remove one.
  bool staging_left() const { return !std::filesystem::is_empty(folder_); }

  MinisignKeyPair maker_{"maker"};
  FakeHost host_;
  std::filesystem::path folder_;
  int staged_ = 0;
  std::optional<std::string> refuse_;
  std::vector<std::pair<std::string, std::string>> prepared_;
  std::vector<std::string> installed_;
};

// A 204 answer and versions equal to, older than or a prerelease of 0.5.0 must give a null offer.
// For example, 0.5.0-rc.1 ranks below 0.5.0. 0.5.1-beta ranks above it and is offered.
TEST_F(UpdaterTest, OffersOnlyNewerVersions) {
  struct Case {
    long status;
    std::string version;
    bool offered;
  };
  const Case cases[] = {
      {204, "", false},          {200, "0.5.0", false}, {200, "0.4.9", false}, {200, "0.5.0-rc.1", false},
      {200, "0.5.1-beta", true}, {200, "0.6.0", true},  {200, "1.0.0", true},
  };
  for (const auto& c : cases) {
    host_.check_status = c.status;
    // A 204 answer has no body. The signature's content does not matter for a check.
    host_.manifest = c.status == 204 ? "" : manifest_for(c.version, maker_.sign("x"));
    const auto offer = updater()->check(std::chrono::milliseconds(30000));
    ASSERT_TRUE(offer.ok()) << c.version << ": " << offer.error().text;
    if (!c.offered) {
      EXPECT_TRUE(offer.value().is_null()) << c.version;
      continue;
    }
    // The offer must carry the offered version, the running version, pub_date as "date" and notes
    // as "body".
    EXPECT_EQ(offer.value(), (json{{"version", c.version},
                                   {"current_version", "0.5.0"},
                                   {"date", "2026-12-01T10:00:00Z"},
                                   {"body", "Notes."}}));
  }
  // The last check's request is examined. It must carry the expanded template, an Accept header
  // for JSON, and the check's timeout as total_timeout.
  const auto& request = host_.requests.back();
  EXPECT_EQ(request.url, "http://127.0.0.1:8790/linux/latest.json?v=0.5.0&arch=x86_64");
  EXPECT_EQ(request.headers.at("Accept"), "application/json");
  EXPECT_EQ(request.total_timeout, std::chrono::milliseconds(30000));
}

TEST_F(UpdaterTest, FailedChecksCarryTheirText) {
  struct Case {
    const char* name;
    long status;
    std::optional<std::string> transport_failure;
    std::string error;
  };
  // A non-success status must read as kNoValidRelease, even when a valid manifest is served. A
  // transport failure must keep its own text.
  const Case cases[] = {
      {"server error", 500, std::nullopt, std::string(kNoValidRelease)},
      {"not found", 404, std::nullopt, std::string(kNoValidRelease)},
      {"no network", 0, "http: Couldn't connect to server", "http: Couldn't connect to server"},
  };
  for (const auto& c : cases) {
    host_.check_status = c.status;
    host_.manifest = manifest_for("0.6.0", "x");
    host_.check_failure = c.transport_failure;
    const auto offer = updater()->check(std::chrono::milliseconds(30000));
    ASSERT_FALSE(offer.ok()) << c.name;
    EXPECT_EQ(offer.error().text, c.error) << c.name;
  }
  // A configuration whose endpoint is plain http to a non-loopback host must be refused at check
  // time with kInsecureEndpoint.
  auto insecure = std::make_unique<Updater>(UpdaterConfig{endpoint_template("http://updates.example.com"),
                                                          maker_.setting(),
                                                          {"0.5.0", "x86_64", "linux", "unknown"},
                                                          {}},
                                            host_.transport(), installer());
  const auto refused = insecure->check(std::chrono::milliseconds(30000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, kInsecureEndpoint);
}

// A good download must send events in a fixed order. Started comes first, with content_length, or
// null when no length was announced. One Progress per chunk follows, with its length, then
// Finished. The verified bytes must then be prepared with the offered version, and installing must
// pass that version on.
TEST_F(UpdaterTest, DownloadReportsEveryChunkThenPreparesAndInstallsTheVerifiedFile) {
  const auto bytes = file_bytes();
  host_.manifest = manifest_for("0.6.0", maker_.sign(bytes, false, kSignedFor060));
  host_.chunks = {bytes.substr(0, 333), bytes.substr(333, 333), bytes.substr(666)};
  for (const bool announce : {true, false}) {
    host_.announce_length = announce;
    prepared_.clear();
    installed_.clear();
    auto facility = updater();
    ASSERT_TRUE(facility->check(std::chrono::milliseconds(30000)).ok());
    RecordingChannel events;
    const auto done = facility->download(events);
    ASSERT_TRUE(done.ok()) << done.error().text;
    EXPECT_EQ(events.messages,
              (std::vector<json>{
                  {{"event", "Started"}, {"data", {{"content_length", announce ? json(1000) : json()}}}},
                  {{"event", "Progress"}, {"data", {{"chunk_length", 333}}}},
                  {{"event", "Progress"}, {"data", {{"chunk_length", 333}}}},
                  {{"event", "Progress"}, {"data", {{"chunk_length", 334}}}},
                  {{"event", "Finished"}},
              }));
    EXPECT_EQ(host_.requests.back().headers.at("Accept"), "application/octet-stream");
    EXPECT_EQ(prepared_, (std::vector<std::pair<std::string, std::string>>{{bytes, "0.6.0"}}));
    // The staging file must be gone after prepare, which received its content.
    EXPECT_FALSE(staging_left()) << "the staging file is removed once prepared";
    ASSERT_TRUE(facility->install().ok());
    EXPECT_EQ(installed_, std::vector<std::string>{"0.6.0"});
  }
}

// Each case must fail with its own text and leave no staging file. Afterwards install must refuse,
// and neither prepare nor install may have run. The cases are a file with one bit changed, another
// key, the signature of another file, a signature naming no version and platform, an older signed
// version offered as newer, and another platform's build. Error statuses 404 and 503 are covered
// too.
TEST_F(UpdaterTest, NothingUnverifiedIsPreparedOrInstalled) {
  MinisignKeyPair other("other");
  ASSERT_TRUE(other.ok());
  const auto bytes = file_bytes();
  auto tampered = bytes;
  tampered[500] = static_cast<char>(tampered[500] ^ 0x01);
  struct Case {
    const char* name;
    std::string offered;
    std::string served;
    std::string signature_text;
    long status;
    std::string error;
  };
  const Case cases[] = {
      {"one bit changed", "0.6.0", tampered, maker_.sign(bytes, false, kSignedFor060), 200,
       "the update does not match its signature"},
      {"signed by another key", "0.6.0", bytes, other.sign(bytes, false, kSignedFor060), 200,
       "the update was signed with another key"},
      {"signature of another file", "0.6.0", bytes, maker_.sign(tampered, false, kSignedFor060), 200,
       "the update does not match its signature"},
      {"a genuine file signed for no particular version, offered as 9.9.9", "9.9.9", bytes,
       maker_.sign(bytes, false, "timestamp:1700000000 file:ardeno hashed"), 200,
       "the update's signature names no version and platform, so it may be an older build: "
       "\"timestamp:1700000000 file:ardeno hashed\""},
      {"an older build signed as such, offered as 9.9.9", "9.9.9", bytes,
       maker_.sign(bytes, false, "version:0.4.0 platform:linux-x86_64"), 200,
       "the update is signed as version 0.4.0, not the offered 9.9.9"},
      {"another platform's build", "0.6.0", bytes, maker_.sign(bytes, false, "version:0.6.0 platform:linux-aarch64"),
       200, "the update is signed for linux-aarch64, not linux-x86_64"},
      {"not found", "0.6.0", bytes, maker_.sign(bytes, false, kSignedFor060), 404,
       "Download request failed with status: 404"},
      {"server error", "0.6.0", bytes, maker_.sign(bytes, false, kSignedFor060), 503,
       "Download request failed with status: 503"},
  };
  for (const auto& c : cases) {
    host_.manifest = manifest_for(c.offered, c.signature_text);
    host_.chunks = {c.served};
    host_.download_status = c.status;
    prepared_.clear();
    auto facility = updater();
    ASSERT_TRUE(facility->check(std::chrono::milliseconds(30000)).ok()) << c.name;
    RecordingChannel events;
    const auto done = facility->download(events);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_EQ(done.error().text, c.error) << c.name;
    // A download answered with an error status must send no event at all.
    if (c.status != 200) {
      EXPECT_TRUE(events.messages.empty()) << c.name << ": no events for a refused download";
    }
    EXPECT_FALSE(staging_left()) << c.name;
    const auto install = facility->install();
    ASSERT_FALSE(install.ok()) << c.name;
    EXPECT_EQ(install.error().text, "no verified update to install");
    EXPECT_TRUE(prepared_.empty()) << c.name;
    EXPECT_TRUE(installed_.empty()) << c.name;
  }
}

// Each case must fail before anything is fetched, which shows as an unchanged request count. A
// download address that is plain http to a non-loopback host or uses another scheme is refused,
// with the address quoted in the error. An installer that refuses to create a staging file stops
// the download with the installer's text.
TEST_F(UpdaterTest, NothingIsFetchedFromAnAddressThatIsNotSecureOrForACopyThatDoesNotReplaceItself) {
  const auto signature = maker_.sign(file_bytes(), false, kSignedFor060);
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> refusal;
    std::string error;
  };
  const Case cases[] = {
      {"plain http elsewhere", "http://updates.example.com/ardeno.tar.gz", std::nullopt,
       "the update's address is not a secure (https) one: http://updates.example.com/ardeno.tar.gz"},
      {"another scheme", "ftp://updates.example.com/ardeno.tar.gz", std::nullopt,
       "the update's address is not a secure (https) one: ftp://updates.example.com/ardeno.tar.gz"},
      {"a package manager's copy", "https://updates.example.com/ardeno.tar.gz",
       "Ardeno was installed by the system's package manager, which updates it",
       "Ardeno was installed by the system's package manager, which updates it"},
  };
  for (const auto& c : cases) {
    host_.manifest = manifest_for("0.6.0", signature, c.url);
    refuse_ = c.refusal;
    auto facility = updater();
    ASSERT_TRUE(facility->check(std::chrono::milliseconds(30000)).ok()) << c.name;
    // The count is taken after the check, so only requests made by download would change it.
    const auto requests = host_.requests.size();
    RecordingChannel events;
    const auto done = facility->download(events);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_EQ(done.error().text, c.error) << c.name;
    EXPECT_EQ(host_.requests.size(), requests) << c.name << ": nothing fetched";
    EXPECT_TRUE(events.messages.empty()) << c.name;
  }
}

TEST_F(UpdaterTest, NoDownloadWithoutAnOfferOrAKey) {
  RecordingChannel events;
  // download before any check must fail with its own text.
  EXPECT_EQ(updater()->download(events).error().text, "no update was found to download");
  host_.manifest = manifest_for("0.6.0", maker_.sign(file_bytes()));
  // Neither setting makes a usable key. The check still succeeds, but download must fail without
  // sending any request. No event may be sent across all these attempts.
  for (const auto* setting : {"AAAA", "bm90IGEga2V5"}) {
    auto facility = updater(setting);
    ASSERT_TRUE(facility->check(std::chrono::milliseconds(30000)).ok());
    const auto requests = host_.requests.size();
    EXPECT_FALSE(facility->download(events).ok()) << setting;
    EXPECT_EQ(host_.requests.size(), requests) << "nothing was fetched with key " << setting;
  }
  EXPECT_TRUE(events.messages.empty());
}

// check_signed_for is called with the trusted comment, the offered version, this platform and the
// running version. It accepts only one version field exactly equal to the offer and a platform
// field equal to this platform. Fields may come in any order, separated by spaces or tabs. The
// version must also be newer than the running one. A repeated or empty version, a longer version
// that begins like the offer, and the running or an older version are refused.
TEST(SignedReleaseTest, OnlyTheOfferedVersionForThisPlatformNewerThanTheRunningOne) {
  struct Case {
    const char* name;
    std::string comment;
    std::string offered;
    bool accepted;
  };
  const Case cases[] = {
      {"as the release maker signs", "version:0.6.0 platform:linux-x86_64 file:a.tar.gz", "0.6.0", true},
      {"fields in any order, tabs between", "platform:linux-x86_64\tversion:0.6.0", "0.6.0", true},
      {"minisign's own comment", "timestamp:1700000000\tfile:a.tar.gz\thashed", "0.6.0", false},
      {"no platform", "version:0.6.0", "0.6.0", false},
      {"no version", "platform:linux-x86_64", "0.6.0", false},
      {"an empty version", "version: platform:linux-x86_64", "0.6.0", false},
      {"a version given twice", "version:0.6.0 version:0.4.0 platform:linux-x86_64", "0.6.0", false},
      {"another version than offered", "version:0.6.1 platform:linux-x86_64", "0.6.0", false},
      {"a longer version that starts like the offer", "version:0.6.0-rc.1 platform:linux-x86_64", "0.6.0", false},
      {"the running version", "version:0.5.0 platform:linux-x86_64", "0.5.0", false},
      {"an older version", "version:0.4.0 platform:linux-x86_64", "0.4.0", false},
      {"another architecture", "version:0.6.0 platform:linux-aarch64", "0.6.0", false},
      {"the other edition", "version:0.6.0 platform:windows-x86_64", "0.6.0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_signed_for(c.comment, c.offered, "linux-x86_64", "0.5.0").ok(), c.accepted) << c.name;
}

}  // namespace
}  // namespace ardeno::update
