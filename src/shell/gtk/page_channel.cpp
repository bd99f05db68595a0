#include "shell/gtk/page_channel.h"

#include <mutex>

#include "shell/gtk/glib_util.h"

namespace ardeno::gtk {

namespace {

// JSON text is also a JavaScript expression once U+2028/2029 are escaped (nlohmann keeps them raw).
std::string js_value(const nlohmann::ordered_json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool evaluate_in_view(GWeakRef* view_ref, std::string script) {
  GObject* view = static_cast<GObject*>(g_weak_ref_get(view_ref));
  if (!view) return false;
  // A weak ref of its own: the view may go away before the main thread gets to it.
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, view);
  g_object_unref(view);
  post_to_main([ref, script = std::move(script)] {
    if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(ref))) {
      webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
      g_object_unref(view);
    }
    g_weak_ref_clear(ref);
    g_free(ref);
  });
  return true;
}

PageChannel::PageChannel(WebKitWebView* view, std::uint32_t id) : id_(id) { g_weak_ref_init(&view_, view); }

PageChannel::~PageChannel() { g_weak_ref_clear(&view_); }

bool PageChannel::deliver(const char* shape, const std::string& payload_js) {
  // One lock keeps numbering and queueing in the same order when several threads send.
  static std::mutex order;
  std::lock_guard lock(order);
  const std::uint64_t seq = next_seq_++;
  std::string script = "window.__ardenoReceive&&window.__ardenoReceive(\"channel\"," + std::to_string(id_) + "," +
                       std::to_string(seq) + ",\"" + shape + "\"," + payload_js + ")";
  return evaluate_in_view(&view_, std::move(script));
}

bool PageChannel::send_json(const nlohmann::ordered_json& message) { return deliver("json", js_value(message)); }

bool PageChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
  return deliver("bytes", "\"" + std::string(encoded.get()) + "\"");
}

std::string event_script(const std::string& event, const nlohmann::ordered_json& payload) {
  return "window.__ardenoReceive&&window.__ardenoReceive(\"event\"," + js_value(event) + "," + js_value(payload) + ")";
}

}  // namespace ardeno::gtk
