#pragma once
// Serves the embedded UI build on our own page scheme, with the content security policy on
// every response, and the main page with its kept first screen.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace ardeno::gtk {

void register_page_scheme(WebKitWebContext* context, const std::string& content_security_policy,
                          std::filesystem::path kept_screen);

// "ardeno-ui://app/index.html"
std::string page_url(const std::string& page);
bool is_own_page(const char* uri);

}  // namespace ardeno::gtk
