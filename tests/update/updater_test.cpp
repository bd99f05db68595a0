// The updater against a made-up host: offers, failures, download events, verification.
#include "update/updater.h"

#include <gtest/gtest.h>

#include "minisign_fixture.h"

namespace ardeno::update {
namespace {

using json = nlohmann::ordered_json;
using testing::base64;
using testing::MinisignKeyPair;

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

std::string file_bytes() {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
  return bytes;
}

std::string manifest_for(const std::string& version, const std::string& signature_text) {
  return json{
      {"version", version},
      {"notes", "Notes."},
      {"pub_date", "2026-12-01T10:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", "http://127.0.0.1:9/linux/files/ardeno"}, {"signature", base64(signature_text)}}}}}}
      .dump();
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(maker_.ok()); }

  std::unique_ptr<Updater> updater(std::string key_setting = "") {
    return std::make_unique<Updater>(UpdaterConfig{.endpoint_template = endpoint_template("http://127.0.0.1:8790"),
                                                   .public_key = key_setting.empty() ? maker_.setting() : key_setting,
                                                   .values = {"0.5.0", "x86_64", "linux", "unknown"}},
                                     host_.transport(),
                                     [this](const std::string& bytes, const std::string& version) -> Result<bool> {
                                       installed_.emplace_back(bytes, version);
                                       return true;
                                     });
  }

  MinisignKeyPair maker_{"maker"};
  FakeHost host_;
  std::vector<std::pair<std::string, std::string>> installed_;
};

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
    host_.manifest = c.status == 204 ? "" : manifest_for(c.version, maker_.sign("x"));
    const auto offer = updater()->check(std::chrono::milliseconds(30000));
    ASSERT_TRUE(offer.ok()) << c.version << ": " << offer.error().text;
    if (!c.offered) {
      EXPECT_TRUE(offer.value().is_null()) << c.version;
      continue;
    }
    EXPECT_EQ(offer.value(), (json{{"version", c.version},
                                   {"current_version", "0.5.0"},
                                   {"date", "2026-12-01T10:00:00Z"},
                                   {"body", "Notes."}}));
  }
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
  auto insecure = std::make_unique<Updater>(
      UpdaterConfig{
          endpoint_template("http://updates.example.com"), maker_.setting(), {"0.5.0", "x86_64", "linux", "unknown"}},
      host_.transport(), nullptr);
  const auto refused = insecure->check(std::chrono::milliseconds(30000));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, kInsecureEndpoint);
}

TEST_F(UpdaterTest, DownloadReportsEveryChunkThenInstallsTheVerifiedBytes) {
  const auto bytes = file_bytes();
  host_.manifest = manifest_for("0.6.0", maker_.sign(bytes));
  host_.chunks = {bytes.substr(0, 333), bytes.substr(333, 333), bytes.substr(666)};
  for (const bool announce : {true, false}) {
    host_.announce_length = announce;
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
    ASSERT_TRUE(facility->install().ok());
    ASSERT_EQ(installed_.size(), 1u);
    EXPECT_EQ(installed_[0].first, bytes);
    EXPECT_EQ(installed_[0].second, "0.6.0");
  }
}

TEST_F(UpdaterTest, NothingUnverifiedIsKeptOrInstalled) {
  MinisignKeyPair other("other");
  ASSERT_TRUE(other.ok());
  const auto bytes = file_bytes();
  auto tampered = bytes;
  tampered[500] = static_cast<char>(tampered[500] ^ 0x01);
  struct Case {
    const char* name;
    std::string served;
    std::string signature_text;
    long status;
    std::string error;
  };
  const Case cases[] = {
      {"one bit changed", tampered, maker_.sign(bytes), 200, "the update does not match its signature"},
      {"signed by another key", bytes, other.sign(bytes), 200, "the update was signed with another key"},
      {"signature of another file", bytes, maker_.sign(tampered), 200, "the update does not match its signature"},
      {"not found", bytes, maker_.sign(bytes), 404, "Download request failed with status: 404"},
      {"server error", bytes, maker_.sign(bytes), 503, "Download request failed with status: 503"},
  };
  for (const auto& c : cases) {
    host_.manifest = manifest_for("0.6.0", c.signature_text);
    host_.chunks = {c.served};
    host_.download_status = c.status;
    installed_.clear();
    auto facility = updater();
    ASSERT_TRUE(facility->check(std::chrono::milliseconds(30000)).ok()) << c.name;
    RecordingChannel events;
    const auto done = facility->download(events);
    ASSERT_FALSE(done.ok()) << c.name;
    EXPECT_EQ(done.error().text, c.error) << c.name;
    if (c.status != 200) {
      EXPECT_TRUE(events.messages.empty()) << c.name << ": no events for a refused download";
    }
    const auto install = facility->install();
    ASSERT_FALSE(install.ok()) << c.name;
    EXPECT_EQ(install.error().text, "no verified update to install");
    EXPECT_TRUE(installed_.empty()) << c.name;
  }
}

TEST_F(UpdaterTest, NoDownloadWithoutAnOfferOrAKey) {
  RecordingChannel events;
  EXPECT_EQ(updater()->download(events).error().text, "no update was found to download");
  host_.manifest = manifest_for("0.6.0", maker_.sign(file_bytes()));
  for (const auto* setting : {"AAAA", "bm90IGEga2V5"}) {
    auto facility = updater(setting);
    ASSERT_TRUE(facility->check(std::chrono::milliseconds(30000)).ok());
    const auto requests = host_.requests.size();
    EXPECT_FALSE(facility->download(events).ok()) << setting;
    EXPECT_EQ(host_.requests.size(), requests) << "nothing was fetched with key " << setting;
  }
  EXPECT_TRUE(events.messages.empty());
}

}  // namespace
}  // namespace ardeno::update
