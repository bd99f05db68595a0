#pragma once
// The updater facility: asks the update host for a newer version, downloads it with progress
// events on the caller's channel, verifies the exact bytes with the configured minisign key
// before keeping them, and hands the verified file to the platform's installer hand-off.
// Thread-safe; check and download block (run them on workers).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/channel.h"
#include "app/result.h"
#include "net/http_client.h"
#include "update/manifest.h"

namespace ardeno::update {

struct UpdaterConfig {
  std::string endpoint_template;
  std::string public_key;  // the minisign key setting (base64 of the key file's text)
  EndpointValues values;   // current version, arch, target, bundle type
};

// How the facility reaches the network; tests hand in fakes.
struct UpdateTransport {
  std::function<Result<HttpResponse>(const HttpRequest&)> fetch = http_fetch;
  std::function<Result<long>(const HttpRequest&, const StreamCallbacks&)> stream = http_stream;
};

// Installs verified bytes of `version`. On success the program is ending.
using InstallHandOff = std::function<Result<bool>(const std::string& bytes, const std::string& version)>;

inline constexpr std::string_view kDownloadStatusFailed = "Download request failed with status: ";

class Updater {
 public:
  Updater(UpdaterConfig config, UpdateTransport transport, InstallHandOff hand_off);

  // Null when there is no newer version; else the offer {version, current_version, date, body}.
  // `cancelled`, when given, ends the transfer early once set (the asking page went away).
  Result<nlohmann::ordered_json> check(std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled = nullptr);
  // Downloads the last offer, sending "Started", "Progress" per chunk and "Finished" on
  // `events`, then verifies; only verified bytes are kept.
  Result<bool> download(ChannelSender& events, const std::atomic<bool>* cancelled = nullptr);
  // Hands the verified bytes to the installer.
  Result<bool> install();

 private:
  UpdaterConfig config_;
  UpdateTransport transport_;
  InstallHandOff hand_off_;
  std::mutex mutex_;
  std::optional<Release> offer_;
  std::shared_ptr<const std::string> verified_;
};

}  // namespace ardeno::update
