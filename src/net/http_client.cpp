// Blocking HTTP transfers over libcurl.
#include "net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "app/posix/opened_library.h"

namespace ardeno {

namespace {

// libcurl and the 20 libraries it pulls in (TLS, LDAP, SSH...) are opened on the first transfer,
// not at start: linked, they made the window appear about 50 ms later.
struct Curl {
  // Each pointer has the exact type of the libcurl function it stands for, taken with decltype, so
  // calls through it are checked like calls to the linked library.
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// The function-local static is initialized once, on the first call, and C++ makes that
// initialization thread-safe. So the library is opened and curl_global_init runs once. A failed
// load is kept as well: every later call gets the same error, and loading is not tried again.
Result<const Curl*> load_curl() {
  static const Result<Curl> loaded = []() -> Result<Curl> {
    auto library = OpenedLibrary::open("libcurl.so.4", "libcurl4");
    if (!library) return make_error("http: " + library.error().text);
    Curl curl{};
    auto& found = library.value();
    found.find(curl.global_init, "curl_global_init");
    found.find(curl.easy_init, "curl_easy_init");
    found.find(curl.easy_setopt, "curl_easy_setopt");
    found.find(curl.easy_getinfo, "curl_easy_getinfo");
    found.find(curl.easy_perform, "curl_easy_perform");
    found.find(curl.easy_cleanup, "curl_easy_cleanup");
    found.find(curl.easy_strerror, "curl_easy_strerror");
    found.find(curl.slist_append, "curl_slist_append");
    found.find(curl.slist_free_all, "curl_slist_free_all");
    // All the lookups are made first and checked once here, so a single missing symbol fails the
    // whole load.
    if (auto complete = found.complete(); !complete) return make_error("http: " + complete.error().text);
    // Global initialization runs inside the one-time initializer, before any easy_init, because
    // libcurl wants it done once before any handle is made.
    curl.global_init(CURL_GLOBAL_DEFAULT);
    return curl;
  }();
  // The pointer refers into the static, so it stays valid for the rest of the program.
  if (!loaded) return loaded.error();
  return &loaded.value();
}

// Only reached once a transfer exists, so the library is loaded.
const Curl& libcurl() { return *load_curl().value(); }

// The deleters call through libcurl(): the library is only reached through the loaded pointers,
// and a handle or list exists only after a load has succeeded.
struct CurlDeleter {
  void operator()(CURL* handle) const { libcurl().easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { libcurl().slist_free_all(list); }
};

// Returning the full size*count tells curl that every byte was taken. Any other value aborts the
// transfer with a write error.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Curl calls this once per header line, the status line and the final blank line included. Those
// lines have no colon, so they are skipped. A repeated header keeps only its last value.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    // Trimming example: " text/html\r\n" gives first=1 and last at the final "l", which leaves
    // "text/html". A value that is only blanks gives first == npos, so it becomes an empty string.
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
  }
  return size * count;
}

// A nonzero return makes curl abort the transfer. Curl calls this callback about once a second
// even while no data flows, so a cancel is seen within that time.
int on_progress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// CURLOPT_HTTPHEADER keeps only a pointer to the list, so the list is kept next to the handle for
// as long as the transfer lives.
struct Transfer {
  std::unique_ptr<CURL, CurlDeleter> curl;
  std::unique_ptr<curl_slist, SlistDeleter> headers;
};

// A transfer with the request's method, address, headers, body and time-outs set.
Result<Transfer> prepare(const HttpRequest& request) {
  const auto library = load_curl();
  if (!library) return library.error();
  // easy_init can return null. The check below turns that into an error before any option is set.
  Transfer transfer{std::unique_ptr<CURL, CurlDeleter>(library.value()->easy_init()), nullptr};
  if (!transfer.curl) return make_error("http: could not create a transfer");
  for (const auto& [name, value] : request.headers) {
    // A header value with a line break would smuggle a second header.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return make_error("http: invalid header " + name);
    // release() hands the current head to slist_append, and reset() takes over the head it
    // returns, so the list always has exactly one owner.
    transfer.headers.reset(libcurl().slist_append(transfer.headers.release(), (name + ": " + value).c_str()));
  }
  CURL* h = transfer.curl.get();
  libcurl().easy_setopt(h, CURLOPT_URL, request.url.c_str());
  libcurl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  // NOSIGNAL stops curl from using signals for its time-outs, which it needs to do when transfers
  // run on worker threads.
  libcurl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  libcurl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed: a 3xx answer goes back to the caller as it is, instead of being
  // chased to another address.
  libcurl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // In curl a time-out of 0 means none, which matches the "0: none" default of total_timeout.
  libcurl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  libcurl().easy_setopt(h, CURLOPT_HTTPHEADER, transfer.headers.get());
  // Example: 100 bytes per second for 10 s fails any transfer that averages under 100 B/s over 10
  // seconds.
  if (request.stall.bytes_per_second > 0) {
    libcurl().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, request.stall.bytes_per_second);
    libcurl().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall.time.count()));
  }
  if (request.cancelled) {
    // Progress is off in curl by default. Turning it on is what makes curl call the xferinfo
    // callback.
    libcurl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    libcurl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
    libcurl().easy_setopt(h, CURLOPT_XFERINFODATA, request.cancelled);
  }
  if (request.body) {
    // POSTFIELDS keeps a pointer to the body, not a copy, so `request` must outlive the transfer.
    // The size is given explicitly so the whole body is sent, even one with NUL bytes.
    libcurl().easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
    libcurl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method == "HEAD") {
    // NOBODY keeps curl from waiting for a body that a HEAD answer never carries.
    libcurl().easy_setopt(h, CURLOPT_NOBODY, 1L);
  }
  return transfer;
}

// `started` records that on_start has run. `stopped` records that a callback asked to end the
// transfer.
struct StreamState {
  CURL* curl;
  const StreamCallbacks* callbacks;
  bool started = false;
  bool stopped = false;

  bool start() {
    started = true;
    long status = 0;
    libcurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Curl reports -1 when the answer gives no Content-Length, which becomes nullopt.
    // "Content-Length: 1024" becomes 1024.
    curl_off_t length = -1;
    libcurl().easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const auto announced =
        length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt;
    stopped = !callbacks->on_start(status, announced);
    return !stopped;
  }
};

// The first chunk triggers on_start, so the status is known before any data is handed over.
// Returning 0 makes curl abort with a write error, and http_stream then reads that error as a
// stop, not a failure.
size_t on_stream_body(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<StreamState*>(user);
  if (!state->started && !state->start()) return 0;
  if (!state->callbacks->on_chunk(std::string_view(data, size * count))) {
    state->stopped = true;
    return 0;
  }
  return size * count;
}

}  // namespace

Result<HttpResponse> http_fetch(const HttpRequest& request) {
  auto transfer = prepare(request);
  if (!transfer) return transfer.error();
  CURL* h = transfer.value().curl.get();
  HttpResponse response;
  libcurl().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  libcurl().easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  libcurl().easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  libcurl().easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
  // An empty string lets curl offer every encoding it supports and decode the body. The body is
  // then decoded, while the headers still show the content-encoding that was sent.
  libcurl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  const CURLcode code = libcurl().easy_perform(h);
  // Only a transport failure is an error here, and it carries the CURLcode. An HTTP error status
  // such as 404 is still a successful response with that status.
  if (code != CURLE_OK) return make_error(std::string("http: ") + libcurl().easy_strerror(code), code);
  libcurl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

Result<long> http_stream(const HttpRequest& request, const StreamCallbacks& callbacks) {
  auto transfer = prepare(request);
  if (!transfer) return transfer.error();
  CURL* h = transfer.value().curl.get();
  // No content decoding: the announced length and the chunks must describe the same bytes.
  StreamState state{h, &callbacks};
  libcurl().easy_setopt(h, CURLOPT_WRITEFUNCTION, on_stream_body);
  libcurl().easy_setopt(h, CURLOPT_WRITEDATA, &state);
  const CURLcode code = libcurl().easy_perform(h);
  // When a callback stopped the transfer, curl's write error is the expected result and is not
  // reported.
  if (code != CURLE_OK && !state.stopped)
    return make_error(std::string("http: ") + libcurl().easy_strerror(code), code);
  // Reached only when the transfer succeeded or was stopped. An empty body never calls the write
  // callback, so on_start is called here at the end.
  if (!state.started && !state.stopped) state.start();
  long status = 0;
  libcurl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace ardeno
