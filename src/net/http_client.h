#pragma once
// Blocking HTTP over libcurl: call from a worker thread, never from the main thread.

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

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
};

struct HttpResponse {
  long status = 0;
  std::map<std::string, std::string> headers;  // names lower case
  std::string body;
};

Result<HttpResponse> http_fetch(const HttpRequest& request);

}  // namespace ardeno
