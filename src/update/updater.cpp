// Check, download with its events, verification before keeping, and the hand-off.
#include "update/updater.h"

#include <algorithm>
#include <fstream>

#include "app/url.h"
#include "update/minisign.h"
#include "update/semver.h"
#include "update/signed_release.h"

namespace ardeno::update {

namespace {

// An absent text becomes JSON null.
nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

Updater::Updater(UpdaterConfig config, UpdateTransport transport, UpdateInstaller installer)
    : config_(std::move(config)), transport_(std::move(transport)), installer_(std::move(installer)) {}

Result<nlohmann::ordered_json> Updater::check(std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled) {
  auto url = endpoint_url(config_.endpoint_template, config_.values);
  if (!url) return url.error();
  HttpRequest request;
  request.url = url.value();
  request.headers["Accept"] = "application/json";
  // The connect timeout never exceeds the whole request's timeout.
  request.connect_timeout = std::min(request.connect_timeout, timeout);
  request.total_timeout = timeout;
  request.cancelled = cancelled;
  auto response = transport_.fetch(request);
  if (!response) return response.error();
  const long status = response.value().status;
  // 204 means no update and answers null. Any other status outside 200 to 299 is an error.
  if (status == 204) return nlohmann::ordered_json();
  if (status < 200 || status > 299) return make_error(std::string(kNoValidRelease));

  auto release = parse_manifest(response.value().body, platform_key(config_.values));
  if (!release) return release.error();
  const auto offered = parse_semver(release.value().version);
  const auto running = parse_semver(config_.values.current_version);
  if (!offered || !running) return make_error(std::string(kNoValidRelease));
  // A version that is not newer answers null, as when there is no update. offer_ keeps its
  // previous value then.
  if (compare(*offered, *running) != std::strong_ordering::greater) return nlohmann::ordered_json();

  nlohmann::ordered_json offer = {{"version", release.value().version},
                                  {"current_version", config_.values.current_version},
                                  {"date", optional_text(release.value().pub_date)},
                                  {"body", optional_text(release.value().notes)}};
  std::lock_guard lock(mutex_);
  offer_ = std::move(release).value();
  // A new offer drops any prepared version, so install needs a fresh download of this offer.
  prepared_.reset();
  return offer;
}

Result<bool> Updater::download(ChannelSender& events, const std::atomic<bool>* cancelled) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    // The offer is copied under the lock, so the download runs without the mutex while a check may
    // replace offer_.
    release = offer_;
  }
  if (!release) return make_error("no update was found to download");
  // A missing or broken key, or an address anyone on the way could change, fails before
  // anything is fetched.
  auto key = parse_minisign_key_setting(config_.public_key);
  if (!key) return key.error();
  const auto url = parse_url(release->url);
  // Requires https. Plain http is allowed only to a loopback host, and an address with no host is
  // refused.
  if (!url || url->host.empty() || !(url->scheme == "https" || (url->scheme == "http" && url->is_loopback_host())))
    return make_error("the update's address is not a secure (https) one: " + release->url);
  auto staging = installer_.create_staging_file();
  if (!staging) return staging.error();
  const auto file = staging.value();
  std::error_code ignored;
  // Every path below replaces this value.
  Result<bool> done = make_error("not downloaded");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    HttpRequest request;
    request.url = release->url;
    request.headers["Accept"] = "application/octet-stream";
    request.cancelled = cancelled;
    // The body goes into `out`, and the callbacks turn its start and each chunk into channel
    // events.
    const auto received = download_to(
        transport_.stream, request, out, config_.limits,
        DownloadEvents{
            .started =
                [&](std::optional<std::uint64_t> length) {
                  events.send_json(
                      {{"event", "Started"},
                       {"data",
                        {{"content_length", length ? nlohmann::ordered_json(*length) : nlohmann::ordered_json()}}}});
                },
            .progress =
                [&](std::size_t chunk) {
                  events.send_json({{"event", "Progress"}, {"data", {{"chunk_length", chunk}}}});
                },
        });
    if (received) {
      events.send_json({{"event", "Finished"}});
      // Closing the stream first puts every byte in the file before verification reads it.
      out.close();
      done = verify_and_prepare(*release, file);
    } else {
      done = received.error();
    }
  }
  // The staging file goes in every case: on success the archive already lives on as its own tree.
  std::filesystem::remove(file, ignored);
  if (!done) return done.error();
  std::lock_guard lock(mutex_);
  // If a check during the download replaced the offer, the verified tree is not recorded and
  // install refuses it.
  if (!offer_ || offer_->url != release->url || offer_->version != release->version)
    return make_error("the update offer changed during the download");
  prepared_ = release->version;
  return true;
}

Result<bool> Updater::verify_and_prepare(const Release& release, const std::filesystem::path& file) {
  // The key is parsed again here, since this method takes only the release and file.
  auto key = parse_minisign_key_setting(config_.public_key);
  if (!key) return key.error();
  const auto signature_text = decode_base64(release.signature);
  if (!signature_text) return make_error("the update signature is not base64");
  // Verification answers the signature's trusted comment, which is then checked against the offer.
  auto comment = minisign_verify_file(file, *signature_text, key.value());
  if (!comment) return comment.error();
  auto vouched =
      check_signed_for(comment.value(), release.version, platform_key(config_.values), config_.values.current_version);
  if (!vouched) return vouched.error();
  // Only a file whose signature and comment both passed reaches the installer to be unpacked.
  return installer_.prepare(file, release.version);
}

Result<bool> Updater::install() {
  std::string version;
  {
    std::lock_guard lock(mutex_);
    // The prepared version must still be the current offer's; a later check clears it.
    if (!prepared_ || !offer_ || *prepared_ != offer_->version) return make_error("no verified update to install");
    version = *prepared_;
  }
  // The installer runs outside the lock.
  return installer_.install(version);
}

}  // namespace ardeno::update
