#pragma once
// The page's requests to the local engine's key service: signed for the engine, and answered
// only with what the engine proves it wrote.

#include <functional>

#include "app/local_engine_link.h"
#include "net/http_client.h"

namespace ardeno {

using HttpFetch = std::function<Result<HttpResponse>(const HttpRequest&)>;

// The key service's own answer when the engine cannot be asked: 503 with the code
// "engine_unavailable" and the reason in plain words.
inline constexpr std::string_view kEngineUnavailable = "engine_unavailable";

// Sends `request` signed through `link`. When the link refuses to sign, or the answer lacks
// the engine's proof, the page gets the 503 "engine_unavailable" answer instead, made here; in
// the first case nothing is sent at all. Blocking: call from a worker thread.
Result<HttpResponse> fetch_from_local_engine(HttpRequest request, LocalEngineLink& link,
                                             const HttpFetch& fetch = http_fetch);

}  // namespace ardeno
