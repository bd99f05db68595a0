// The page's HTTP fetch: allow-list, request decoding, response as JSON.
#include "net/http_command.h"

#include "app/link_policy.h"
#include "net/http_client.h"
#include "net/local_engine_fetch.h"

namespace ardeno {

Result<nlohmann::ordered_json> http_command(const Invocation& call, const ServiceSettings& settings,
                                            std::chrono::milliseconds timeout) {
  // The arguments are checked in order, and the first one that is missing or of the wrong type is
  // answered as the error.
  auto method = call.string_arg("method");
  if (!method) return method.error();
  auto url = call.string_arg("url");
  if (!url) return url.error();
  auto body = call.optional_string_arg("body");
  if (!body) return body.error();
  // The allow-list is checked before any request is built, so a refused URL never reaches the
  // network.
  if (!http_fetch_allows(url.value(), settings)) return make_error("url not allowed for HTTP fetch: " + url.value());

  HttpRequest request;
  request.method = method.value();
  request.url = url.value();
  request.body = body.value();
  // Tying cancellation to the page's ended flag makes the transfer abort when the page that asked
  // for it goes away.
  request.cancelled = &call.page().ended_flag();
  request.total_timeout = timeout;
  // A missing "headers" argument falls back to an empty object, and a value that is not an object
  // is skipped. A non-string header value fails the whole call.
  if (const auto& headers = call.args().value("headers", nlohmann::ordered_json::object()); headers.is_object()) {
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) return call.argument_error("headers", "header values must be strings");
      request.headers[name] = value.get<std::string>();
    }
  }
  // Only a positive number is used, and any fraction is dropped: 2500.7 becomes 2500 ms. Otherwise
  // the 15000 ms default from HttpRequest stays.
  if (const auto timeout = call.args().find("connect_timeout_ms");
      timeout != call.args().end() && timeout->is_number() && timeout->get<double>() > 0)
    request.connect_timeout = std::chrono::milliseconds(static_cast<long long>(timeout->get<double>()));

  // Requests to the local engine take the signed path. The request can be moved because it is not
  // used afterwards.
  auto response = goes_to_local_engine(url.value(), settings)
                      ? fetch_from_local_engine(std::move(request), *settings.local_engine)
                      : http_fetch(request);
  if (!response) return response.error();
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  // Copied from a std::map, the header names come out sorted and in lower case.
  for (const auto& [name, value] : response.value().headers) headers[name] = value;
  // Bodies are text for the page; invalid UTF-8 is replaced rather than failing the call.
  return nlohmann::ordered_json{
      {"status", response.value().status}, {"headers", headers}, {"body", response.value().body}};
}

}  // namespace ardeno
