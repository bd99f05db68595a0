#pragma once
// The updater facility: asks the update host for a newer version, streams it into a staging
// file with progress events on the caller's channel, verifies the file and what its signature
// vouches for (version and platform) before the platform's installer prepares it, and later
// hands over to that installer. Thread-safe; check and download block (run them on workers).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/channel.h"
#include "app/result.h"
#include "net/http_client.h"
#include "update/download.h"
#include "update/manifest.h"

namespace ardeno::update {

struct UpdaterConfig {
  std::string endpoint_template;
  std::string public_key;  // the minisign key setting (base64 of the key file's text)
  EndpointValues values;   // current version, arch, target, bundle type
  DownloadLimits limits;
};

// How the facility reaches the network; tests hand in fakes.
struct UpdateTransport {
  std::function<Result<HttpResponse>(const HttpRequest&)> fetch = http_fetch;
  StreamFunction stream = http_stream;
};

// The platform's side: where the download is staged and how a verified archive becomes the
// program. Each fails for a copy that does not replace itself.
struct UpdateInstaller {
  // A new empty file beside the install (the same file system as its trees).
  std::function<Result<std::filesystem::path>()> create_staging_file;
  // Unpacks the verified archive of `version` into a tree of its own, checked and on disk;
  // nothing the program runs changes yet.
  std::function<Result<bool>(const std::filesystem::path& archive, const std::string& version)> prepare;
  // Switches to the prepared tree of `version` and starts it. On success the program is ending.
  std::function<Result<bool>(const std::string& version)> install;
};

inline constexpr std::string_view kDownloadStatusFailed = "Download request failed with status: ";

class Updater {
 public:
  Updater(UpdaterConfig config, UpdateTransport transport, UpdateInstaller installer);

  // Null when there is no newer version; else the offer {version, current_version, date, body}.
  // `cancelled`, when given, ends the transfer early once set (the asking page went away).
  Result<nlohmann::ordered_json> check(std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled = nullptr);
  // Downloads the last offer into a staging file, sending "Started", "Progress" per chunk and
  // "Finished" on `events`, verifies it and has the installer prepare it; the staging file is
  // removed whatever happens.
  Result<bool> download(ChannelSender& events, const std::atomic<bool>* cancelled = nullptr);
  // Hands the prepared update to the installer.
  Result<bool> install();

 private:
  Result<bool> verify_and_prepare(const Release& release, const std::filesystem::path& file);

  UpdaterConfig config_;
  UpdateTransport transport_;
  UpdateInstaller installer_;
  std::mutex mutex_;
  std::optional<Release> offer_;
  std::optional<std::string> prepared_;  // the version whose tree is ready to switch to
};

}  // namespace ardeno::update
