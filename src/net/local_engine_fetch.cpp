// Signed requests to the local engine's key service.
#include "net/local_engine_fetch.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace ardeno {

namespace {

// The answer is made here rather than received, shaped like the service's own errors, so the page
// can handle it the same way.
HttpResponse engine_unavailable(const std::string& why) {
  return HttpResponse{
      .status = 503,
      .headers = {{"content-type", "application/json"}},
      .body = nlohmann::ordered_json{{"code", kEngineUnavailable}, {"message", why}}.dump(),
  };
}

std::string lower(std::string text) {
  // Each char is cast to unsigned char before tolower, because passing a negative char to tolower
  // is undefined.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Result<HttpResponse> fetch_from_local_engine(HttpRequest request, LocalEngineLink& link, const HttpFetch& fetch) {
  // Only the program signs for the engine; a page can neither supply nor replace it.
  std::erase_if(request.headers, [](const auto& header) { return lower(header.first) == "authorization"; });
  auto signature = link.sign_request();
  if (!signature) return engine_unavailable(signature.error().text);
  request.headers["Authorization"] = signature.value().authorization;
  auto response = fetch(request);
  // A transport failure goes back unchanged as an error; only a refused signature or a missing or
  // wrong proof becomes the 503.
  if (!response) return response;
  // http_fetch stores header names in lower case, so the lookup uses the lower-case name.
  const auto proof = response.value().headers.find(lower("Ardeno-Proof"));
  // The proof is checked against the exact body bytes received.
  if (proof == response.value().headers.end() || !signature.value().proves(response.value().body, proof->second))
    return engine_unavailable("Something other than Ardeno's speech engine answers at its address.");
  return response;
}

}  // namespace ardeno
