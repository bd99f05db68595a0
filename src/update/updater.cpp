// Check, download with its events, verification before keeping, and the hand-off.
#include "update/updater.h"

#include <algorithm>

#include "update/minisign.h"
#include "update/semver.h"

namespace ardeno::update {

namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json();
}

}  // namespace

Updater::Updater(UpdaterConfig config, UpdateTransport transport, InstallHandOff hand_off)
    : config_(std::move(config)), transport_(std::move(transport)), hand_off_(std::move(hand_off)) {}

Result<nlohmann::ordered_json> Updater::check(std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled) {
  auto url = endpoint_url(config_.endpoint_template, config_.values);
  if (!url) return url.error();
  HttpRequest request;
  request.url = url.value();
  request.headers["Accept"] = "application/json";
  request.connect_timeout = std::min(request.connect_timeout, timeout);
  request.total_timeout = timeout;
  request.cancelled = cancelled;
  auto response = transport_.fetch(request);
  if (!response) return response.error();
  const long status = response.value().status;
  if (status == 204) return nlohmann::ordered_json();
  if (status < 200 || status > 299) return make_error(std::string(kNoValidRelease));

  auto release = parse_manifest(response.value().body, platform_key(config_.values));
  if (!release) return release.error();
  const auto offered = parse_semver(release.value().version);
  const auto running = parse_semver(config_.values.current_version);
  if (!offered || !running) return make_error(std::string(kNoValidRelease));
  if (compare(*offered, *running) != std::strong_ordering::greater) return nlohmann::ordered_json();

  nlohmann::ordered_json offer = {{"version", release.value().version},
                                  {"current_version", config_.values.current_version},
                                  {"date", optional_text(release.value().pub_date)},
                                  {"body", optional_text(release.value().notes)}};
  std::lock_guard lock(mutex_);
  offer_ = std::move(release).value();
  verified_.reset();
  return offer;
}

Result<bool> Updater::download(ChannelSender& events, const std::atomic<bool>* cancelled) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    release = offer_;
  }
  if (!release) return make_error("no update was found to download");
  // A missing or broken key fails before anything is fetched.
  auto key = parse_minisign_key_setting(config_.public_key);
  if (!key) return key.error();
  const auto signature_text = decode_base64(release->signature);
  if (!signature_text) return make_error("the update signature is not base64");

  HttpRequest request;
  request.url = release->url;
  request.headers["Accept"] = "application/octet-stream";
  request.cancelled = cancelled;
  std::string bytes;
  std::optional<long> refused;
  StreamCallbacks callbacks{
      .on_start =
          [&](long status, std::optional<std::uint64_t> length) {
            if (status < 200 || status > 299) {
              refused = status;
              return false;
            }
            events.send_json(
                {{"event", "Started"},
                 {"data", {{"content_length", length ? nlohmann::ordered_json(*length) : nlohmann::ordered_json()}}}});
            return true;
          },
      .on_chunk =
          [&](std::string_view chunk) {
            bytes.append(chunk);
            events.send_json({{"event", "Progress"}, {"data", {{"chunk_length", chunk.size()}}}});
            return true;
          },
  };
  auto status = transport_.stream(request, callbacks);
  if (!status) return status.error();
  if (refused || status.value() < 200 || status.value() > 299)
    return make_error(std::string(kDownloadStatusFailed) + std::to_string(refused.value_or(status.value())));
  events.send_json({{"event", "Finished"}});

  auto verified = minisign_verify(bytes, *signature_text, key.value());
  if (!verified) return verified.error();  // the bytes go out of scope here: nothing is kept
  std::lock_guard lock(mutex_);
  if (!offer_ || offer_->url != release->url || offer_->version != release->version)
    return make_error("the update offer changed during the download");
  verified_ = std::make_shared<const std::string>(std::move(bytes));
  return true;
}

Result<bool> Updater::install() {
  std::shared_ptr<const std::string> bytes;
  std::string version;
  {
    std::lock_guard lock(mutex_);
    if (!verified_ || !offer_) return make_error("no verified update to install");
    bytes = verified_;
    version = offer_->version;
  }
  return hand_off_(*bytes, version);
}

}  // namespace ardeno::update
