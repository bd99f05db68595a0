#pragma once
// Blocking HTTP over libcurl: call from a worker thread, never from the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"

namespace ardeno {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::map<std::string, std::string> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds connect_timeout{15000};
  std::chrono::milliseconds total_timeout{0};  // 0: none
  // When set, the transfer gives up within about a second of it turning true (the asking page
  // went away), so that no request holds the program open.
  const std::atomic<bool>* cancelled = nullptr;
  // A transfer slower than `bytes_per_second` for `time` has stalled and fails (0: never).
  struct Stall {
    long bytes_per_second = 0;
    std::chrono::seconds time{0};
  } stall;
};

struct HttpResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // names lower case
  std::string body;
};

Result<HttpResponse> http_fetch(const HttpRequest& request);

// A body taken piece by piece: `on_start` gets the status and the announced length (nullopt when
// none) once, before the first chunk or, for an empty body, at the end. Returning false from a
// callback stops the transfer; the status is still answered.
struct StreamCallbacks {
  std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_start;
  std::function<bool(std::string_view chunk)> on_chunk;
};

Result<long> http_stream(const HttpRequest& request, const StreamCallbacks& callbacks);

}  // namespace ardeno
