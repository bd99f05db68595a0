// The page scheme handler serving the embedded UI with the security policy.
#include "shell/gtk/page_scheme.h"

#include <gio/gio.h>

#include <string_view>

#include "app/app_config.h"
#include "app/kept_screen.h"
#include "app/start_trace.h"
#include "glib/glib_util.h"

// Generated from the UI build by glib-compile-resources.
extern "C" void ardeno_ui_register_resource(void);

namespace ardeno::gtk {

namespace {

// Owned by WebKit for as long as the scheme stays registered: it is created in
// register_page_scheme and deleted by the destroy notify passed along with it.
struct SchemeState {
  std::string csp;
  std::filesystem::path kept_screen;
};

// Picks the MIME type from the first table suffix that ends the path, e.g. "/app.mjs" gives
// text/javascript; a path with an unknown suffix or none falls back to application/octet-stream.
const char* content_type(std::string_view path) {
  struct Entry {
    std::string_view suffix, type;
  };
  static constexpr Entry types[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".woff2", "font/woff2"},      {".woff", "font/woff"},
      {".ico", "image/x-icon"}, {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const auto& entry : types) {
    if (path.size() >= entry.suffix.size() && path.substr(path.size() - entry.suffix.size()) == entry.suffix)
      return entry.type.data();
  }
  return "application/octet-stream";
}

// Every failure, a rejected path included, reaches WebKit as a not-found error.
void finish_error(WebKitURISchemeRequest* request, const char* message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<SchemeState*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (start_trace_enabled()) start_trace_mark("asked " + path);
  // An empty or root path maps to the index, so the bare scheme URL loads the main page.
  if (path.empty() || path == "/") path = "/index.html";
  // GResource paths are literal: "..", "." segments and escapes never resolve outside /ui.
  if (path.find("..") != std::string::npos || path.find('%') != std::string::npos) {
    finish_error(request, "not found");
    return;
  }
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(("/ui" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    g_clear_error(&error);
    finish_error(request, "not found");
    return;
  }
  // Only the main page gets the kept screen spliced in; when reading the kept screen yields
  // nothing, the resource bytes are served unchanged.
  if (path == "/index.html") {
    if (const auto kept = read_kept_screen(state->kept_screen)) {
      const std::string page = with_kept_screen(
          std::string(static_cast<const char*>(g_bytes_get_data(bytes, nullptr)), g_bytes_get_size(bytes)), *kept);
      // The resource bytes are dropped and replaced by a copy of the rewritten page, so the stream
      // below reads the new text.
      g_bytes_unref(bytes);
      bytes = g_bytes_new(page.data(), page.size());
    }
  }
  glib::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The size is taken before this reference is dropped; the memory stream holds its own reference,
  // so the bytes outlive the unref.
  const gsize size = g_bytes_get_size(bytes);
  g_bytes_unref(bytes);
  glib::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type(path));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  // The policy header goes on every response that succeeds, not only on the index, and the content
  // type is set both here and on the response itself.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", state->csp.c_str());
  soup_message_headers_append(headers, "Content-Type", content_type(path));
  // Cross-origin reads are allowed only for the scheme's own origin, which is page_url of an empty
  // page.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", page_url("").c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

std::string page_url(const std::string& page) {
  return std::string(kPageScheme) + "://" + std::string(kPageHost) + "/" + page;
}

// True when the URI starts with the scheme, host and slash; a null URI is never one of ours, and a
// shorter URI simply fails the comparison.
bool is_own_page(const char* uri) {
  if (!uri) return false;
  const std::string prefix = page_url("");
  return std::string_view(uri).substr(0, prefix.size()) == prefix;
}

void register_page_scheme(WebKitWebContext* context, const std::string& content_security_policy,
                          std::filesystem::path kept_screen) {
  // Makes the compiled UI resources visible to the lookups in serve; this has to happen before any
  // page of the scheme loads.
  ardeno_ui_register_resource();
  auto* state = new SchemeState{content_security_policy, std::move(kept_screen)};
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, state,
                                         [](gpointer data) { delete static_cast<SchemeState*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure so that the pages get Web Locks and WebSockets like an https origin would.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // CORS-enabled, so requests to this scheme go through the CORS checks that the
  // Access-Control-Allow-Origin header set in serve answers.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace ardeno::gtk
