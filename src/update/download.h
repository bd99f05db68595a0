#pragma once
// An update's body, streamed into a file: capped against the announced length and while it
// arrives, never longer than announced, and ended by a stall. Blocks; run it on a worker.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>

#include "app/result.h"
#include "net/http_client.h"

namespace ardeno::update {

struct DownloadLimits {
  // Far above any release of the program and its engine, far below a full disk.
  std::uint64_t max_bytes = std::uint64_t{512} << 20;
  // Slower than this for that long is a stall.
  long stall_bytes_per_second = 1024;
  std::chrono::seconds stall_time{30};
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> progress;
};

using StreamFunction = std::function<Result<long>(const HttpRequest&, const StreamCallbacks&)>;

// GETs `request` through `stream` into `out`; answers the number of bytes written. Fails with
// "Download request failed with status: N" for a status outside 200-299, and with a plain
// reason when the body is larger than `limits` allow or than announced, stalls, is cut short or
// cannot be written.
Result<std::uint64_t> download_to(const StreamFunction& stream, HttpRequest request, std::ostream& out,
                                  const DownloadLimits& limits, const DownloadEvents& events);

}  // namespace ardeno::update
